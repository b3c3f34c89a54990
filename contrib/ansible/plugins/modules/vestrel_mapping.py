#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_mapping
short_description: Map a logical path of the Vestrel server to a directory
version_added: "0.2.0"
description:
  - Adds, replaces or deletes one mapping of a logical path (such as C(/images/)) to a
    directory on the managed host with C(vestrelctl mapping add|replace|delete), as the
    Mappings page does. The logical path is normalised (blanks trimmed, a C(/) at each
    end) and compared without regard to letter case, and the directory must exist on
    the host.
  - A directory that does not exist fails the task with the page's message "The path you
    have specified is not a valid directory name.".
  - Reports changed only when the mappings change.
options:
  logical_path:
    description: The logical path, for example C(/docs/) or C(docs).
    type: str
    required: true
  directory:
    description: The directory the logical path maps to; required with I(state=present).
    type: str
  state:
    description: Whether the mapping is there or not.
    type: str
    default: present
    choices: [ present, absent ]
  vestrelctl:
    description: The vestrelctl program on the managed host (a name is looked up on its PATH).
    type: str
    default: vestrelctl
notes:
  - Supports check mode (the checks run and nothing is written, C(--dry-run)) and diff
    mode (the mappings before and after).
  - Failures carry the page's message as I(msg) and vestrelctl's exit status as I(rc).
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: The documents
  vestrel.admin.vestrel_mapping:
    logical_path: /docs/
    directory: /srv/docs

- name: No old images
  vestrel.admin.vestrel_mapping:
    logical_path: /images/
    state: absent
"""

RETURN = r"""
before:
  description: The mappings before the task, each with I(logicalPath) and I(directory).
  returned: success
  type: list
  elements: dict
after:
  description: The mappings after the task (in check mode, as they would be).
  returned: success
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, fail, run)


# The page's refusal of a command for a logical path that names no mapping.
NAMES_NONE = "No mapping has the logical path "


def listed(values):
    """The mappings of a page's values ({"mappings": [...]}) or of a list."""
    if isinstance(values, dict):
        return values.get("mappings", [])
    return values or []


def lines(values):
    return "".join("%s = %s\n" % (m["logicalPath"], m["directory"]) for m in listed(values))


def names_none(error):
    return error.rc == 1 and error.message.startswith(NAMES_NONE)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            logical_path=dict(type="str", required=True),
            directory=dict(type="str"),
            state=dict(type="str", default="present", choices=["present", "absent"]),
            **OPTION
        ),
        required_if=[("state", "present", ["directory"])],
        supports_check_mode=True,
    )
    path = module.params["logical_path"]
    dry_run = ["--dry-run"] if module.check_mode else []
    result = dict(changed=False)
    try:
        # vestrelctl tells whether the path names a mapping (as typing it in
        # the page selects one): replace that one, else add it.
        answer = None
        if module.params["state"] == "present":
            directory = module.params["directory"]
            try:
                rc, answer = run(module, ["mapping", "replace", path, directory] + dry_run)
            except CtlError as error:
                if not names_none(error):
                    raise
                rc, answer = run(module, ["mapping", "add", path, directory] + dry_run)
        else:
            try:
                rc, answer = run(module, ["mapping", "delete", path] + dry_run)
            except CtlError as error:
                if not names_none(error):
                    raise
                rc, shown = run(module, ["show", "mappings"])
                answer = dict(changed=False, before=shown.get("values"), after=shown.get("values"))
    except CtlError as error:
        fail(module, error, **result)
    result.update(changed=bool(answer.get("changed")), before=listed(answer.get("before")),
                  after=listed(answer.get("after")))
    if module._diff:
        result["diff"] = dict(before=lines(result["before"]), after=lines(result["after"]),
                              before_header="mappings", after_header="mappings")
    module.exit_json(**result)


if __name__ == "__main__":
    main()
