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
    attributes, changes the driver and attributes of one that is there as the page's
    Setup does, or deletes it, with C(vestrelctl datasource add|setup|delete), and sets the
    server's settings record for it (the permitted SQL operations, the connection
    switches, the user ID and the password) with C(vestrelctl datasource settings), as
    the Data Sources page and its settings dialog do.
  - The password goes to vestrelctl on its standard input (C(--password-stdin)), never
    on its command line, and is kept out of the task's output; vestrelctl compares it
    with the stored one, so giving it on every run changes nothing once it is stored.
  - A data source that is there gets the driver and the attributes given over those it
    has in one checked change (C(vestrelctl datasource setup)); its other attributes and
    its server settings stay. A refused change leaves it as it was and fails the task
    with the page's message.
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
    description:
      - The data source's odbc.ini entries besides its driver, for example C(Database) (a
        C(Description) among them is the data source's description).
      - Only the entries given are compared; others the data source has are kept.
    type: dict
    default: {}
  user_id:
    description: The user ID with which the server connects (C(DBUserID) in KORIN.INI). Omitted, it stays as it is.
    type: str
  password:
    description:
      - The password with which the server connects (stored scrambled in KORIN.INI). Omitted,
        it stays as it is. It cannot hold a line break.
    type: str
  permit_all:
    description: Whether every SQL operation is permitted (true) or only the allowed ones (false), C(AllowAllSQL).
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
  description:
    - The data source before the task (none when there was none) with I(driver), I(attributes)
      and I(values), its settings record by the stored names (C(DBUserID), C(DISABLE_SELECT),
      C(AllowAllSQL), ...) without the password.
  returned: success
  type: dict
after:
  description: The data source after the task (in check mode, as it would be; none when deleted).
  returned: success
  type: dict
password_changed:
  description: Whether the stored password changed (or, in check mode, would change).
  returned: when I(password) or a setting is given
  type: bool
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, diff, fail, pairs, run)

# The switches of the settings record by the names vestrelctl stores them
# under; the DISABLE_ values are the opposite of the allow_ options.
SWITCHES = {
    "permit_all": ("AllowAllSQL", False),
    "allow_select": ("DISABLE_SELECT", True),
    "allow_insert": ("DISABLE_INSERT", True),
    "allow_update": ("DISABLE_UPDATE", True),
    "allow_delete": ("DISABLE_DELETE", True),
    "allow_procedures": ("DISABLE_{CALL", True),
    "allow_insert_update_actions": ("AllowIUActions", False),
    "maintain_connections": ("MaintainConnect", False),
}


def switches(params):
    values = {}
    for option, (name, opposite) in SWITCHES.items():
        if params[option] is not None:
            values[name] = 0 if params[option] == opposite else 1
    return values


def definition(shown):
    """What the task compares and shows of a data source: driver, attributes, settings."""
    if shown is None:
        return None
    return dict(driver=shown.get("driver"), attributes=shown.get("attributes", {}), values=shown.get("values", {}))


def read(module, name):
    rc, listed = run(module, ["datasource", "list"])
    if name not in listed.get("datasources", []):
        return None
    rc, shown = run(module, ["datasource", "show", name])
    return definition(shown)


def add_args(name, driver, attributes):
    """datasource add's arguments; the description is an option of its own."""
    args = ["datasource", "add", name, "--driver", driver]
    rest = dict(attributes)
    for key in list(rest):
        if key.lower() == "description":
            args += ["--description", str(rest.pop(key))]
    return args + pairs(rest)


def setup_args(name, driver, attributes):
    """datasource setup's arguments: the driver when one is given, the attributes given."""
    args = ["datasource", "setup", name]
    if driver:
        args += ["--driver", driver]
    return args + pairs(attributes)


def main():
    argument_spec = dict(
        name=dict(type="str", required=True),
        driver=dict(type="str"),
        attributes=dict(type="dict", default={}),
        user_id=dict(type="str"),
        password=dict(type="str", no_log=True),
        state=dict(type="str", default="present", choices=["present", "absent"]),
        **OPTION
    )
    for option in SWITCHES:
        argument_spec[option] = dict(type="bool")
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    name = params["name"]
    dry_run = ["--dry-run"] if module.check_mode else []
    result = dict(changed=False, before=None, after=None)
    if params["password"] is not None and ("\n" in params["password"] or "\r" in params["password"]):
        module.fail_json(msg="a password cannot hold a line break")
    try:
        current = read(module, name)
        result["before"] = current
        if params["state"] == "absent":
            if current is not None:
                run(module, ["datasource", "delete", name] + dry_run)
                result["changed"] = True
            finish(module, result, name)
        attributes = params["attributes"]
        after = current
        if current is None:
            driver = params["driver"]
            if not driver:
                module.fail_json(msg="driver is required to add the data source %s" % name, **result)
            rc, answer = run(module, add_args(name, driver, attributes) + dry_run)
            result["changed"] = True
            after = dict(answer.get("after") or {}, values={})
        elif params["driver"] or attributes:
            # vestrelctl compares what is stored with what the change would store.
            rc, answer = run(module, setup_args(name, params["driver"], attributes) + dry_run)
            result["changed"] = bool(answer.get("changed"))
            after = dict(answer.get("after") or {}, values=current.get("values", {}))
        wanted = switches(params)
        args = ["datasource", "settings", name] + pairs(wanted)
        if params["user_id"] is not None:
            args += ["--user", params["user_id"]]
            wanted["DBUserID"] = params["user_id"]
        data = None
        if params["password"] is not None:
            # The first line of standard input: the password, and alone also its confirmation.
            args.append("--password-stdin")
            data = params["password"] + "\n"
        if wanted or data is not None:
            if current is None and module.check_mode:
                # A data source still to be made has no record to try them on.
                after["values"] = wanted
            else:
                rc, answer = run(module, args + dry_run, data=data)
                result["changed"] = result["changed"] or bool(answer.get("changed"))
                result["password_changed"] = bool(answer.get("passwordChanged"))
                after = dict(after, values=answer.get("after", {}))
        if result["changed"] and not module.check_mode:
            after = read(module, name)
        result["after"] = after
    except CtlError as error:
        fail(module, error, **result)
    finish(module, result, name)


def finish(module, result, name):
    if module._diff:
        result["diff"] = diff(flat(result["before"]), flat(result["after"]), name)
    module.exit_json(**result)


def flat(shown):
    """The data source as one level of names for diff mode."""
    if shown is None:
        return None
    values = {"Driver": shown["driver"]}
    values.update(shown["attributes"])
    values.update(shown["values"])
    return values


if __name__ == "__main__":
    main()
