#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_datasource
short_description: Add or delete an ODBC data source of the Vestrel server and set its server settings
version_added: "0.2.0"
description:
  - Adds a system ODBC data source on the managed host for an installed driver with its
    attributes, or deletes it, with C(vestrelctl datasource add|delete), and sets the
    server's settings record for it (the permitted SQL operations, the connection
    switches, the user ID and the password) with C(vestrelctl datasource settings), as
    the Data Sources page and its settings dialog do.
  - The password goes to vestrelctl on its standard input, never on its command line,
    and is kept out of the task's output.
  - Reports changed only when the data source or its settings change.
options:
  name:
    description: The data source name (DSN).
    type: str
    required: true
  driver:
    description: The installed ODBC driver (its name in odbcinst.ini); required to add a data source.
    type: str
  attributes:
    description: The data source's odbc.ini entries besides its driver, for example C(Database).
    type: dict
  user_id:
    description: The user ID with which the server connects. Omitted, it stays as it is.
    type: str
  password:
    description: The password with which the server connects. Omitted, it stays as it is.
    type: str
  permit_all:
    description: Whether every SQL operation is permitted (true) or only the allowed ones (false).
    type: bool
  allow_select:
    description: Whether SELECT is permitted when not every operation is.
    type: bool
  allow_insert:
    description: Whether INSERT is permitted when not every operation is.
    type: bool
  allow_update:
    description: Whether UPDATE is permitted when not every operation is.
    type: bool
  allow_delete:
    description: Whether DELETE is permitted when not every operation is.
    type: bool
  allow_procedures:
    description: Whether stored procedure calls are permitted when not every operation is.
    type: bool
  allow_insert_update_actions:
    description: The compatibility switch for insert and update actions.
    type: bool
  maintain_connections:
    description: Whether the server keeps its connections open across client requests.
    type: bool
  state:
    description: Whether the data source is there or not (its server settings stay when it is deleted, as the page leaves them).
    type: str
    default: present
    choices: [ present, absent ]
  vestrelctl:
    description: The vestrelctl program on the managed host (a name is looked up on its PATH).
    type: str
    default: vestrelctl
notes:
  - Supports check mode (the checks run and nothing is written, C(--dry-run)) and diff
    mode (the data source and its settings before and after; the password never).
  - Failures carry the page's message as I(msg) and vestrelctl's exit status as I(rc).
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: The orders database, for SELECT and INSERT only
  vestrel.admin.vestrel_datasource:
    name: Orders
    driver: SQLite3
    attributes:
      Database: /srv/data/orders.db
    user_id: web
    password: "{{ vault_orders_password }}"
    permit_all: false
    allow_select: true
    allow_insert: true
    allow_update: false
    allow_delete: false
    allow_procedures: false
"""

RETURN = r"""
before:
  description: The data source (driver, attributes, settings without the password) before the task.
  returned: success
  type: dict
after:
  description: The data source after the task (in check mode, as it would be).
  returned: success
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, diff, fail, pairs, run)

# The options of the settings record by the names vestrelctl takes.
SETTINGS = {
    "user_id": "UserID",
    "permit_all": "AllowAllSQL",
    "allow_select": "SELECT",
    "allow_insert": "INSERT",
    "allow_update": "UPDATE",
    "allow_delete": "DELETE",
    "allow_procedures": "StoredProcedures",
    "allow_insert_update_actions": "AllowIUActions",
    "maintain_connections": "MaintainConnect",
}


def main():
    argument_spec = dict(
        name=dict(type="str", required=True),
        driver=dict(type="str"),
        attributes=dict(type="dict"),
        password=dict(type="str", no_log=True),
        state=dict(type="str", default="present", choices=["present", "absent"]),
        **OPTION
    )
    for option in SETTINGS:
        argument_spec[option] = dict(type="str" if option == "user_id" else "bool")
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    name = module.params["name"]
    dry_run = ["--dry-run"] if module.check_mode else []
    result = dict(changed=False, before=None, after=None)
    try:
        rc, listed = run(module, ["datasource", "list"])
        exists = name in listed.get("datasources", [])
        if module.params["state"] == "absent":
            if exists:
                rc, answer = run(module, ["datasource", "delete", name] + dry_run)
                result.update(changed=True, before=answer.get("before"), after=None)
        else:
            if not exists:
                if not module.params["driver"]:
                    module.fail_json(msg="driver is required to add the data source %s" % name)
                attributes = module.params["attributes"] or {}
                rc, answer = run(module, ["datasource", "add", name, "--driver", module.params["driver"]] +
                                 pairs(attributes) + dry_run)
                result.update(changed=True, after=answer.get("after"))
            wanted = dict((stored, module.params[option]) for option, stored in SETTINGS.items()
                          if module.params[option] is not None)
            password = module.params["password"]
            if wanted or password is not None:
                args = ["datasource", "settings", name] + pairs(wanted)
                data = None
                if password is not None:
                    args += ["--password-file", "-"]
                    data = password
                rc, answer = run(module, args + dry_run, data=data)
                result["changed"] = result["changed"] or bool(answer.get("changed"))
                if result["before"] is None and exists:
                    result["before"] = answer.get("before")
                result["after"] = answer.get("after")
    except CtlError as error:
        fail(module, error, **result)
    if module._diff:
        result["diff"] = diff(result["before"], result["after"], name)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
