#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_custom_tag
short_description: Define or remove a custom tag of the Vestrel server
version_added: "0.2.0"
description:
  - Defines, changes or removes one custom tag (a C(VSX_) tag whose work a procedure of
    a library does) on the managed host with C(vestrelctl tag add|set|delete), which run
    the tag dialog's checks in their order (the C(VSX_) prefix, a name not taken, and on
    the host itself that the library exists, loads and exports the procedure).
  - A refused check fails the task with the dialog's message, for example "The Library
    DLL you have specified does not exist.".
  - Reports changed only when the tag's stored values change.
options:
  name:
    description:
      - The tag's name, beginning with C(VSX_) in capitals; it is stored in capitals.
      - Another tag's name in other letter case is the same tag.
    type: str
    required: true
  description:
    description: What the tag does (may hold line breaks). Omitted, it stays as it is (empty for a new tag).
    type: str
  library:
    description: The library that implements the tag. Omitted, it stays as it is.
    type: str
  procedure:
    description: The library's procedure. Omitted, it stays as it is (C(ProcessTagRequest) for a new tag).
    type: str
  cache:
    description: Whether the server keeps the library loaded. Omitted, it stays as it is (true for a new tag).
    type: bool
  state:
    description: Whether the tag is defined or not.
    type: str
    default: present
    choices: [ present, absent ]
  vestrelctl:
    description: The vestrelctl program on the managed host (a name is looked up on its PATH).
    type: str
    default: vestrelctl
notes:
  - Supports check mode (the checks run and nothing is written, C(--dry-run)) and diff
    mode (the tag's values before and after).
  - Failures carry the dialog's message as I(msg) and vestrelctl's exit status as I(rc).
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: The greeting tag
  vestrel.admin.vestrel_custom_tag:
    name: VSX_HELLO
    library: /opt/vestrel/tags/libhello.so
    procedure: ProcessTagRequest
    cache: true
    description: Greets the visitor

- name: No old tag
  vestrel.admin.vestrel_custom_tag:
    name: VSX_OLD
    state: absent
"""

RETURN = r"""
before:
  description:
    - The tag before the task (none when it was not defined), with I(name), I(description),
      I(libraryPath), I(procedureName) and I(cacheLibrary).
  returned: success
  type: dict
after:
  description: The tag's values after the task (none when it is not defined).
  returned: success
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, diff, fail, run, text)

# The options by vestrelctl's options of tag add and tag set.
FIELDS = (("description", "--description"), ("library", "--library"), ("procedure", "--procedure"),
          ("cache", "--cache"))


def fold(name):
    """A key name as the store compares it: A-Z folded to a-z, nothing else."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            name=dict(type="str", required=True),
            description=dict(type="str"),
            library=dict(type="str"),
            procedure=dict(type="str"),
            cache=dict(type="bool"),
            state=dict(type="str", default="present", choices=["present", "absent"]),
            **OPTION
        ),
        supports_check_mode=True,
    )
    name = module.params["name"]
    given = []
    for option, flag in FIELDS:
        if module.params[option] is not None:
            given += [flag, text(module.params[option])]
    dry_run = ["--dry-run"] if module.check_mode else []
    result = dict(changed=False, before=None, after=None)
    try:
        if module.params["state"] == "absent":
            # Deleting a tag that is not there changes nothing.
            rc, answer = run(module, ["tag", "delete", name] + dry_run)
        else:
            rc, listed = run(module, ["tag", "list"])
            stored = [tag for tag in listed.get("tags", []) if fold(tag) == fold(name)]
            if stored:
                rc, answer = run(module, ["tag", "set", stored[0]] + given + dry_run)
            else:
                rc, answer = run(module, ["tag", "add", name] + given + dry_run)
        result.update(changed=bool(answer.get("changed")), before=answer.get("before"), after=answer.get("after"))
    except CtlError as error:
        fail(module, error, **result)
    if module._diff:
        shown = result["after"] or result["before"] or {}
        result["diff"] = diff(result["before"], result["after"], shown.get("name", name))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
