#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_reg_stat
short_description: Read a key or value of the Vestrel registry store
version_added: "0.1.0"
description:
  - Tells what a key of the Vestrel registry store on the managed host holds (its values
    and subkeys), or one value's type and data, by running C(vsreg query KEY /json) there.
  - Never changes anything; meant for C(register).
  - The configuration's numbers are stored as text (C(REG_SZ)), so I(value) is text, C("200")
    for a C(MaxRequests) of 200.
options:
  path:
    description: The key, C(HKLM\SOFTWARE\...) or C(HKLM:\SOFTWARE\...).
    type: str
    required: true
    aliases: [ key ]
  name:
    description: One value's name (an empty string for the default value).
    type: str
    aliases: [ entry, value, property ]
  vsreg:
    description: The vsreg program on the managed host (a name is looked up on its PATH).
    type: str
    default: vsreg
notes:
  - Supports check mode.
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: Read the server's settings
  vestrel.admin.vestrel_reg_stat:
    path: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server
  register: server

- name: Read one setting
  vestrel.admin.vestrel_reg_stat:
    path: HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion\Server
    name: MaxRequests
  register: max_requests
"""

RETURN = r"""
exists:
  description: Whether the key (or, with I(name), the value) exists.
  returned: success
  type: bool
properties:
  description: The key's values by name, each with I(type), I(value) and I(raw_value).
  returned: success, without I(name), when the key exists
  type: dict
sub_keys:
  description: The names of the key's subkeys.
  returned: success, without I(name), when the key exists
  type: list
  elements: str
type:
  description: The value's type (C(REG_SZ), ...).
  returned: success, with I(name), when the value exists
  type: str
value:
  description: The value's data (text, list of texts, number or hex text).
  returned: success, with I(name), when the value exists
  type: raw
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vsreg import (
    VsregError, fail, find_value, key_path, read_key)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="str", required=True, aliases=["key"]),
            name=dict(type="str", aliases=["entry", "value", "property"]),
            vsreg=dict(type="str", default="vsreg"),
        ),
        supports_check_mode=True,
    )
    path = key_path(module.params["path"])
    name = module.params["name"]
    result = dict(changed=False, exists=False)
    try:
        key = read_key(module, path)
    except VsregError as error:
        fail(module, error, **result)
    if key is not None and name is None:
        result["exists"] = True
        result["properties"] = dict(
            (v["name"], dict(type=v["type"], value=v["data"], raw_value=v["data"])) for v in key["values"])
        result["sub_keys"] = key.get("subkeys", [])
    elif key is not None:
        value = find_value(key, name)
        if value is not None:
            result.update(exists=True, type=value["type"], value=value["data"], raw_value=value["data"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
