# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the vestrel.admin modules: running vsreg on the managed host,
# reading a key through "vsreg query KEY /json", and the value types by the
# names the registry modules of Ansible use.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

TYPES = {
    "string": "REG_SZ",
    "expandstring": "REG_EXPAND_SZ",
    "dword": "REG_DWORD",
    "qword": "REG_QWORD",
    "binary": "REG_BINARY",
    "multistring": "REG_MULTI_SZ",
    "none": "REG_NONE",
}
TYPE_NAMES = dict((v, k) for k, v in TYPES.items())


class VsregError(Exception):
    def __init__(self, args, rc, stdout, stderr):
        Exception.__init__(self, stderr.strip() or stdout.strip() or "vsreg failed")
        self.cmd = args
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr


def key_path(path):
    """HKLM:\\X (the registry modules' form) or HKLM\\X, as vsreg takes it."""
    head, sep, tail = path.partition("\\")
    if head.endswith(":"):
        head = head[:-1]
    return head + sep + tail if sep else head


def program(module):
    """The vsreg to run: the option as given, or found on the host's PATH."""
    name = module.params["vsreg"]
    if "/" in name:
        return name
    return module.get_bin_path(name, required=True)


def run(module, args, check_rc=True):
    cmd = [program(module)] + list(args)
    rc, out, err = module.run_command(cmd, environ_update={"LC_ALL": "C"})
    if check_rc and rc != 0:
        raise VsregError(cmd, rc, out, err)
    return rc, out, err


def fail(module, error, **result):
    module.fail_json(msg=str(error), rc=error.rc, cmd=error.cmd, stdout=error.stdout,
                     stderr=error.stderr, **result)


def read_key(module, path):
    """The key's {"values", "subkeys"} or None when it does not exist."""
    rc, out, err = run(module, ["query", path, "/json"], check_rc=False)
    if rc != 0:
        if "error 2 " in err:
            return None
        raise VsregError([program(module), "query", path, "/json"], rc, out, err)
    keys = json.loads(out)
    return keys[0] if keys else {"values": [], "subkeys": []}


def fold(name):
    """A name as the store compares it: A-Z folded to a-z, nothing else."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def find_value(key, name):
    if key is None:
        return None
    for value in key["values"]:
        if fold(value["name"]) == fold(name):
            return value
    return None


def _number(module, type_name, data):
    if isinstance(data, bool) or not isinstance(data, (int, str, type(u""))):
        module.fail_json(msg="data %r is not a number for a %s" % (data, type_name))
    if isinstance(data, int):
        return data
    text = str(data).strip()
    try:
        return int(text[2:], 16) if text.lower().startswith("0x") else int(text, 10)
    except ValueError:
        module.fail_json(msg="data %r is not a number for a %s (decimal or 0x hex)" % (data, type_name))


def _octets(module, data):
    """Byte numbers 0-255 from a list (numbers or hex texts) or from hex text."""
    if isinstance(data, list):
        octets = []
        for item in data:
            try:
                number = int(item, 16) if isinstance(item, (str, type(u""))) else int(item)
            except (TypeError, ValueError):
                module.fail_json(msg="binary data %r: %r is not a byte (a number or hex digits)" % (data, item))
            if isinstance(item, bool) or not 0 <= number <= 255:
                module.fail_json(msg="binary data %r: %r is not a byte value from 0 to 255" % (data, item))
            octets.append(number)
        return octets
    text = str(data).replace("0x", "").replace(",", "").replace(":", "").replace(" ", "")
    if len(text) % 2:
        module.fail_json(msg="binary data needs an even count of hex digits")
    if any(c not in "0123456789abcdefABCDEF" for c in text):
        module.fail_json(msg="binary data %r holds something other than hex digits" % data)
    return [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]


def normalize(module, type_name, data):
    """The desired data in the form vsreg's JSON shows, and the /d text."""
    if type_name in ("string", "expandstring"):
        text = "" if data is None else str(data)
        return text, text
    if type_name == "multistring":
        items = [] if data is None else (data if isinstance(data, list) else [data])
        items = [str(i) for i in items]
        for item in items:
            # vsreg add takes the two characters \0 between items
            if "\0" in item or "\\0" in item:
                module.fail_json(msg="multistring element %r holds a NUL character or the characters \\0, "
                                     "which cannot be stored in one element" % item)
        return items, "\\0".join(items)
    if type_name in ("dword", "qword"):
        number = 0 if data is None else _number(module, type_name, data)
        limit = 1 << (32 if type_name == "dword" else 64)
        if number < 0 or number >= limit:
            module.fail_json(msg="data %s does not fit a %s" % (data, type_name))
        return number, str(number)
    # binary and none: a list of numbers or hex text ("de:ad", "dead", "0xde,0xad")
    octets = [] if data is None else _octets(module, data)
    hex_text = "".join("%02x" % b for b in octets)
    return hex_text, hex_text


def describe(key, name=None):
    """A readable state for diff mode."""
    if key is None:
        return "(no key)\n"
    if name is not None:
        value = find_value(key, name)
        if value is None:
            return "(no value)\n"
        return "%s = %s %s\n" % (value["name"] or "(Default)", value["type"], json.dumps(value["data"]))
    lines = ["%s = %s %s" % (v["name"] or "(Default)", v["type"], json.dumps(v["data"])) for v in key["values"]]
    lines += ["[%s]" % s for s in key.get("subkeys", [])]
    return "\n".join(lines) + "\n"
