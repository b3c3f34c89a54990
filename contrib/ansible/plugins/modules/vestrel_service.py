#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_service
short_description: Start, stop or restart the Vestrel server's service
version_added: "0.2.0"
description:
  - Brings the Vestrel server's service on the managed host to the wanted state with
    C(vestrelctl service status|start|stop|restart), the Server page's service control;
    each command waits up to 20 seconds for the service to get there (40 for a restart).
  - C(started) and C(stopped) report changed only when the service was in another state;
    C(restarted) always restarts it and reports changed.
  - A failure gives the Server page's message, for example "Unexpected Windows NT error
    number 1060 occurred while attempting to determine the status of the 'Pellory Vestrel
    2.0' service." for a service that is not installed, and vestrelctl's detail (the
    systemd unit and what the code means) as I(detail).
options:
  state:
    description: The state the service is brought to.
    type: str
    required: true
    choices: [ started, stopped, restarted ]
  vestrelctl:
    description: The vestrelctl program on the managed host (a name is looked up on its PATH).
    type: str
    default: vestrelctl
notes:
  - Supports check mode (only the status is read) and diff mode (the service's state
    before and after).
  - Failures carry the page's message as I(msg) and vestrelctl's exit status as I(rc).
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: The server runs
  vestrel.admin.vestrel_service:
    state: started

- name: Restart it after a change of its settings
  vestrel.admin.vestrel_service:
    state: restarted
"""

RETURN = r"""
before:
  description: The service's state before the task (C(running), C(stopped), C(start-pending), C(stop-pending), ...).
  returned: success
  type: str
after:
  description: The service's state after the task (in check mode, as it would be).
  returned: success
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, diff, fail, run)

COMMANDS = {"started": "start", "stopped": "stop", "restarted": "restart"}
TARGETS = {"started": "running", "stopped": "stopped", "restarted": "running"}


def status(module):
    rc, answer = run(module, ["service", "status"])
    return answer["state"]


def main():
    module = AnsibleModule(
        argument_spec=dict(state=dict(type="str", required=True, choices=sorted(COMMANDS)), **OPTION),
        supports_check_mode=True,
    )
    state = module.params["state"]
    result = dict(changed=False)
    try:
        before = status(module)
        result["before"] = before
        result["changed"] = state == "restarted" or before != TARGETS[state]
        if result["changed"] and not module.check_mode:
            rc, answer = run(module, ["service", COMMANDS[state]])
            result["after"] = answer["state"]
        else:
            result["after"] = TARGETS[state] if result["changed"] else before
    except CtlError as error:
        fail(module, error, **result)
    if module._diff:
        result["diff"] = diff(dict(state=result["before"]), dict(state=result["after"]), "service")
    module.exit_json(**result)


if __name__ == "__main__":
    main()
