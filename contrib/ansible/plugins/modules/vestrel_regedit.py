#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_regedit
short_description: Add, change or remove keys and values of the Vestrel registry store
version_added: "0.1.0"
description:
  - Sets or removes one key or one value of the Vestrel registry store on the managed host
    by running C(vsreg) there.
  - Reports changed only when the store changes; every change is journaled on the host
    (C(vsreg history)) and can be reverted with C(vsreg undo).
  - A value is written or removed only as it was read (C(vsreg add /expect)). When another
    program changed it in between, the task fails with vsreg's error 1306 and nothing is
    written.
  - The configuration's numbers (ports, limits, seconds, sizes) are stored as text, type
    C(REG_SZ); give them as text with the default I(type=string), for example
    C(data="200") for C(MaxRequests). The administrator and the server read them so.
options:
  path:
    description:
      - The key, C(HKLM\SOFTWARE\...) or C(HKLM:\SOFTWARE\...); roots are HKLM, HKU and HKCU.
    type: str
    required: true
    aliases: [ key ]
  name:
    description:
      - The value's name; an empty string is the key's default value.
      - Omitted, the task works on the key itself.
    type: str
    aliases: [ entry, value ]
  data:
    description:
      - The value's data. Text for C(string) and C(expandstring), a list of texts for
        C(multistring) (none holding a NUL character or the characters C(\0)), a number
        (decimal or 0x hex) for C(dword) and C(qword), a list of byte numbers from 0 to
        255 (or their hex texts) or hex text for C(binary) and C(none).
      - The configuration's numbers are text (C(REG_SZ)), for example C(data="200").
    type: raw
  type:
    description: The value's type.
    type: str
    default: string
    choices: [ binary, dword, expandstring, multistring, string, qword, none ]
    aliases: [ datatype ]
  state:
    description: Whether the key or value is present or absent.
    type: str
    default: present
    choices: [ present, absent ]
  delete_key:
    description:
      - With I(state=absent) and no I(name), whether the key (with every key below it)
        is deleted. When false only the key's default value is removed; the key, its
        other values and its subkeys stay.
    type: bool
    default: true
  vsreg:
    description: The vsreg program on the managed host (a name is looked up on its PATH).
    type: str
    default: vsreg
notes:
  - Supports check mode and diff mode (the key or value before and after).
  - Failures carry the exit status (I(rc)) and the error line (I(stderr)) of vsreg; data
    that does not fit its type fails with the reason before anything is changed.
  - Value names are compared as the store compares them, folding only the letters A-Z.
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: Let the server take 200 requests at once
  vestrel.admin.vestrel_regedit:
    path: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server
    name: MaxRequests
    data: "200"
    type: string

- name: Clear the default value of a key, keeping its values and subkeys
  vestrel.admin.vestrel_regedit:
    path: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Mappings
    state: absent
    delete_key: false

- name: Remove an old mapping key
  vestrel.admin.vestrel_regedit:
    path: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Mappings\old
    state: absent
"""

RETURN = r"""
data_changed:
  description: Whether the value's data or type changed.
  returned: success
  type: bool
data_type_changed:
  description: Whether the value's type changed.
  returned: success
  type: bool
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vsreg import (
    TYPES, VsregError, describe, fail, find_value, fold, key_path, normalize, read_key, run)


def expect(current):
    """vsreg's /expect for the value as it was read: the write is made only
    while it still reads so (else vsreg fails with error 1306)."""
    seen = None if current is None else {"type": current["type"], "data": current["data"]}
    return ["/expect", json.dumps(seen)]


def run_expecting(module, command):
    """Runs a write with /expect; where vsreg cannot check it (error 50: an
    odbc.ini subtree, which keeps its own check), without."""
    try:
        run(module, command)
    except VsregError as error:
        if "/expect" not in command or "error 50 (" not in error.stderr:
            raise
        at = command.index("/expect")
        run(module, command[:at] + command[at + 2:])


def predict(before, state, name, type_name, module):
    """The key as the task would leave it (for diff mode in check mode)."""
    if state == "absent" and name is None and module.params["delete_key"]:
        return None
    key = {"values": [], "subkeys": []} if before is None else dict(before)
    if state == "absent" and name is None:
        name = ""
    elif name is None:
        return key
    values = [v for v in key["values"] if fold(v["name"]) != fold(name)]
    if state == "present":
        wanted, text = normalize(module, type_name, module.params["data"])
        values.append({"name": name, "type": TYPES[type_name], "data": wanted})
    key["values"] = values
    return key


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="str", required=True, aliases=["key"]),
            name=dict(type="str", aliases=["entry", "value"]),
            data=dict(type="raw"),
            type=dict(type="str", default="string", choices=sorted(TYPES), aliases=["datatype"]),
            state=dict(type="str", default="present", choices=["present", "absent"]),
            delete_key=dict(type="bool", default=True),
            vsreg=dict(type="str", default="vsreg"),
        ),
        supports_check_mode=True,
    )
    path = key_path(module.params["path"])
    name = module.params["name"]
    type_name = module.params["type"]
    state = module.params["state"]
    result = dict(changed=False, data_changed=False, data_type_changed=False)
    try:
        before = read_key(module, path)
        commands = []
        if state == "present" and name is None:
            if before is None:
                commands.append(["add", path])
        elif state == "present":
            wanted, text = normalize(module, type_name, module.params["data"])
            current = find_value(before, name)
            same_type = current is not None and current["type"] == TYPES[type_name]
            if current is None or not same_type or current["data"] != wanted:
                result["data_changed"] = True
                result["data_type_changed"] = current is not None and not same_type
                selector = ["/ve"] if name == "" else ["/v", name]
                commands.append(["add", path] + selector + ["/t", TYPES[type_name], "/d", text, "/f"] +
                                expect(current))
        elif name is not None:
            current = find_value(before, name)
            if current is not None:
                selector = ["/ve"] if name == "" else ["/v", name]
                commands.append(["delete", path] + selector + ["/f"] + expect(current))
        elif before is not None and module.params["delete_key"]:
            commands.append(["delete", path, "/f"])
        elif find_value(before, "") is not None:
            commands.append(["delete", path, "/ve", "/f"] + expect(find_value(before, "")))

        result["changed"] = bool(commands)
        if commands and not module.check_mode:
            for command in commands:
                run_expecting(module, command)
        if module._diff:
            if not commands:
                after = before
            elif module.check_mode:
                after = predict(before, state, name, type_name, module)
            else:
                after = read_key(module, path)
            result["diff"] = dict(before=describe(before, name), after=describe(after, name),
                                  before_header=path, after_header=path)
    except VsregError as error:
        fail(module, error, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
