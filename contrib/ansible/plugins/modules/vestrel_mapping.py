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
  - Which mapping the logical path names is vestrelctl's answer, never the wording of a
    refusal - the mapping listed under exactly that path, else the one that a dry run of
    C(vestrelctl mapping delete) would take out - and decides between C(replace) and C(add).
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


def listed(values):
    """The mappings of a page's values ({"mappings": [...]}) or of a list."""
    if isinstance(values, dict):
        return values.get("mappings", [])
    return values or []


def lines(values):
    return "".join("%s = %s\n" % (m["logicalPath"], m["directory"]) for m in listed(values))


def named(module, path, shown):
    """Whether the logical path names a listed mapping, as vestrelctl decides
    it: listed under exactly that path, else (the page's matching) the
    mapping that a dry run of its delete takes out of the list."""
    if not shown:
        return False
    if any(m["logicalPath"] == path for m in shown):
        return True
    try:
        rc, answer = run(module, ["mapping", "delete", path, "--dry-run"])
    except CtlError as error:
        if error.rc == 1:  # the delete's one refusal: it names none
            return False
        raise
    return listed(answer.get("after")) != listed(answer.get("before"))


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
        # Replace the mapping the path names (as typing it in the page
        # selects one), else add it; delete it when there is one.
        rc, answer = run(module, ["mapping", "list"])
        shown = listed(answer)
        found = named(module, path, shown)
        if module.params["state"] == "present":
            command = "replace" if found else "add"
            rc, answer = run(module, ["mapping", command, path, module.params["directory"]] + dry_run)
        elif found:
            rc, answer = run(module, ["mapping", "delete", path] + dry_run)
        else:
            answer = dict(changed=False, before=shown, after=shown)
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
