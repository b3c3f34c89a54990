# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the vestrel.admin modules that act as the administrator's pages
# do: running "vestrelctl --json" on the managed host (each argument its own
# element, never through a shell; secrets on standard input), reading its
# answer, and turning its error object into the task's failure.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# vestrelctl's exit statuses.
STATUS_NAMES = {
    1: "refused",
    2: "usage",
    3: "conflict",
    4: "unreachable",
    5: "access denied",
    6: "not available for another machine",
}

OPTION = dict(vestrelctl=dict(type="str", default="vestrelctl"))


class CtlError(Exception):
    """A vestrelctl run that failed: its status and its error object."""

    def __init__(self, cmd, rc, stdout, stderr):
        error = {}
        try:
            error = json.loads(stdout).get("error") or {}
        except (ValueError, AttributeError):
            pass
        message = error.get("message") or stderr.strip() or stdout.strip() or "vestrelctl failed"
        Exception.__init__(self, message)
        self.cmd = cmd
        self.rc = rc
        self.message = message
        self.detail = error.get("detail") or ""
        self.conflicts = error.get("conflicts")
        self.stdout = stdout
        self.stderr = stderr


def program(module):
    """The vestrelctl to run: the option as given, or found on the host's PATH."""
    name = module.params["vestrelctl"]
    if "/" in name:
        return name
    return module.get_bin_path(name, required=True)


def run(module, args, data=None):
    """Runs vestrelctl --json ARGS (data, when given, on its standard input,
    as it stands) and returns its status and its answer (a dict); a failure
    raises CtlError."""
    cmd = [program(module), "--json"] + list(args)
    kwargs = {}
    if data is not None:
        kwargs = dict(data=data, binary_data=True)
    rc, out, err = module.run_command(cmd, environ_update={"LC_ALL": "C"}, **kwargs)
    if rc != 0:
        raise CtlError(cmd, rc, out, err)
    try:
        answer = json.loads(out) if out.strip() else {}
    except ValueError:
        raise CtlError(cmd, rc, "", "vestrelctl answered something other than JSON: %s" % out.strip()[:200])
    return rc, answer


def fail(module, error, **result):
    """Fails the task with vestrelctl's message; the detail, the conflicts
    and the status travel beside it."""
    extra = dict(rc=error.rc, cmd=error.cmd, stderr=error.stderr)
    if error.rc in STATUS_NAMES:
        extra["status"] = STATUS_NAMES[error.rc]
    if error.detail:
        extra["detail"] = error.detail
    if error.conflicts is not None:
        extra["conflicts"] = error.conflicts
    extra.update(result)
    module.fail_json(msg=error.message, **extra)


def text(value):
    """A value as NAME=VALUE takes it: booleans as the check states 1 and 0."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if value is None:
        return ""
    return str(value)


def pairs(values):
    """NAME=VALUE arguments in the order of the names."""
    return ["%s=%s" % (name, text(values[name])) for name in sorted(values)]


def describe(values):
    """A page's values as diff lines, one per name."""
    if values is None:
        return "(none)\n"
    if not isinstance(values, dict):
        return json.dumps(values, sort_keys=True) + "\n"
    return "".join("%s = %s\n" % (name, json.dumps(values[name], sort_keys=True)) for name in sorted(values))


def diff(before, after, header):
    return dict(before=describe(before), after=describe(after), before_header=header, after_header=header)
