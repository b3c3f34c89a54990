#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_regmerge
short_description: Import a .reg file into the Vestrel registry store
version_added: "0.1.0"
description:
  - Imports a C(.reg) file on the managed host into its Vestrel registry store with
    C(vsreg import), all or nothing per hive.
  - Reports changed only when the store changed, which the host's change journal tells
    for the import's own change set (C(vsreg import FILE /json)); an import that sets
    what is already there is no change.
  - The configuration's numbers are stored as text (C(REG_SZ)); in a C(.reg) file they
    are quoted strings, for example C("MaxRequests"="200"), not C(dword:) values.
options:
  path:
    description: The C(.reg) file on the managed host.
    type: path
    required: true
  compare_key:
    description:
      - The key the file describes (its top key by default would be read from the file).
        In check mode the file is compared with this key (C(vsreg diff FILE KEY /s)); the
        task reports changed when the file holds keys or values the key lacks or holds
        differently. Diff mode shows that comparison. Without it check mode reports
        changed whenever the file is not empty.
      - Diff mode shows each value the file would replace as it is now (before) and as
        the file has it (after).
    type: str
  vsreg:
    description: The vsreg program on the managed host (a name is looked up on its PATH).
    type: str
    default: vsreg
notes:
  - Supports check mode and diff mode.
  - Failures carry the exit status (I(rc)) and the error line (I(stderr)) of vsreg.
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: Copy the mappings file
  ansible.builtin.copy:
    src: mappings.reg
    dest: /tmp/mappings.reg

- name: Merge it
  vestrel.admin.vestrel_regmerge:
    path: /tmp/mappings.reg
    compare_key: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Mappings
"""

RETURN = r"""
change_sets:
  description: The journal's change sets the import made (for C(vsreg undo)).
  returned: success
  type: list
  elements: str
compare_to_key_found:
  description: Whether I(compare_key) exists.
  returned: with I(compare_key)
  type: bool
difference_count:
  description:
    - How many keys and values the file holds that I(compare_key) lacks or holds
      differently (counted before the import).
  returned: with I(compare_key)
  type: int
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vsreg import (
    VsregError, fail, key_path, read_key, run)


def merge(module, path):
    """Imports path; its change set and whether the journal holds any of it
    (None when the host keeps no journal)."""
    rc, out, err = run(module, ["import", path, "/json"])
    told = json.loads(out)
    return told["changeSet"], told["changed"]


def compare(module, path, key):
    """The differences that importing path into key would make, as diff lines."""
    rc, out, err = run(module, ["diff", path, key, "/s", "/json"], check_rc=False)
    if rc not in (0, 1):
        raise VsregError([module.params["vsreg"], "diff", path, key, "/s", "/json"], rc, out, err)
    found = json.loads(out)["differences"]
    return [d for d in found if d["kind"] != "only-in-b"]


def line(key, difference, side):
    """The difference as it stands on one side ("a" the file, "b" the store);
    empty when that side lacks it."""
    if side == "b" and difference["kind"] == "only-in-a":
        return ""
    relative = difference["key"].strip("\\")
    where = key + ("\\" + relative if relative else "")
    name = difference.get("value")
    if name is not None:
        where += ": " + (name or "(Default)")
    data = difference.get(side)
    return where + ("" if data is None else " = %s %s" % (data["type"], json.dumps(data["data"]))) + "\n"


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            compare_key=dict(type="str"),
            vsreg=dict(type="str", default="vsreg"),
        ),
        supports_check_mode=True,
    )
    path = module.params["path"]
    compare_key = module.params["compare_key"]
    result = dict(changed=False, change_sets=[])
    try:
        pending = None
        if compare_key:
            compare_key = key_path(compare_key)
            result["compare_to_key_found"] = read_key(module, compare_key) is not None
            if result["compare_to_key_found"]:
                pending = compare(module, path, compare_key)
            else:
                pending = [{"key": "\\", "kind": "only-in-a"}]
            result["difference_count"] = len(pending)
        if module.check_mode:
            result["changed"] = bool(pending) if pending is not None else True
        else:
            change_set, changed = merge(module, path)
            result["changed"] = True if changed is None else changed
            result["change_sets"] = [change_set] if changed else []
        if module._diff and pending is not None:
            result["diff"] = dict(before="".join(line(compare_key, d, "b") for d in pending),
                                  after="".join(line(compare_key, d, "a") for d in pending),
                                  before_header=compare_key, after_header=path)
    except VsregError as error:
        fail(module, error, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
