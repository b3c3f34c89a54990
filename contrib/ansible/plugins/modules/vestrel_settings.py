#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vestrel_settings
short_description: Set the values of a page of the Vestrel Administrator
version_added: "0.2.0"
description:
  - Sets values of the Server, Debugging or Mail page on the managed host with
    C(vestrelctl set PAGE --input -) (the values as JSON on its standard input), so that the page's own checks run and their
    messages come back as the task's failure (for example C(MaxRequests=0) fails with
    "Please enter an integer between 1 and 100000.").
  - The values are written as one checked change set, as the sheet's OK writes them;
    when another program changed them since they were read, the task fails
    (vestrelctl's status 3) and writes nothing.
  - Reports changed only when the stored values change; values that the page would
    store as they are already stored make no change.
options:
  page:
    description: The page whose values are set.
    type: str
    required: true
    choices: [ server, debugging, mail ]
  values:
    description:
      - The values by their stored names, as C(vestrelctl show PAGE) lists them
        (C(MaxRequests), C(LimitRequests), C(SMTPPort), C(LogFilePath), ...), and the
        lists under their names (the Debugging page's C(addresses)).
      - Numbers may be given as numbers or text; the check boxes as booleans or 0 and 1.
      - Names not given keep what is stored.
    type: dict
    required: true
  vestrelctl:
    description: The vestrelctl program on the managed host (a name is looked up on its PATH).
    type: str
    default: vestrelctl
notes:
  - Supports check mode (C(vestrelctl set --dry-run), which runs the page's checks and
    writes nothing) and diff mode (the page's values before and after).
  - Failures carry the page's message as I(msg), vestrelctl's exit status as I(rc) and
    its detail as I(detail).
author:
  - Vestrel Administrator developers
"""

EXAMPLES = r"""
- name: Let the server take 200 requests at once, each for two minutes at most
  vestrel.admin.vestrel_settings:
    page: server
    values:
      LimitRequests: true
      MaxRequests: 200
      LimitTime: true
      MaxSeconds: 120

- name: Send mail through the relay
  vestrel.admin.vestrel_settings:
    page: mail
    values:
      MailServer: relay.example.org
      SMTPPort: 25
"""

RETURN = r"""
before:
  description: The page's values before the task, by their stored names.
  returned: success
  type: dict
after:
  description: The page's values after the task (in check mode, as they would be).
  returned: success
  type: dict
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vestrel.admin.plugins.module_utils.vestrelctl import (
    OPTION, CtlError, diff, fail, run)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            page=dict(type="str", required=True, choices=["server", "debugging", "mail"]),
            values=dict(type="dict", required=True),
            **OPTION
        ),
        supports_check_mode=True,
    )
    page = module.params["page"]
    # The values as JSON on standard input: numbers, check states and lists
    # (the Debugging page's addresses) keep their kind.
    args = ["set", page, "--input", "-"]
    if module.check_mode:
        args.append("--dry-run")
    result = dict(changed=False)
    try:
        rc, answer = run(module, args, data=json.dumps(module.params["values"]))
    except CtlError as error:
        fail(module, error, **result)
    result.update(changed=bool(answer.get("changed")), before=answer.get("before"), after=answer.get("after"))
    if module._diff:
        result["diff"] = diff(result["before"], result["after"], page)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
