# SPDX-License-Identifier: GPL-3.0-or-later
'''Fake systemd for the service-control tests: a python3-dbusmock template.

Serves org.freedesktop.systemd1.Manager (GetUnit, LoadUnit, StartUnit, StopUnit) and unit
objects at systemd-escaped paths with ActiveState, SubState and LoadState, answering with
systemd's error names. Tests drive it through the control methods on the mock interface:
units, scripted state steps after a start or stop, refusals and slow replies.
'''

import time

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SYSTEM_BUS = True

ERROR_NO_SUCH_UNIT = 'org.freedesktop.systemd1.NoSuchUnit'
ERROR_UNIT_MASKED = 'org.freedesktop.systemd1.UnitMasked'

DEFAULT_START = [('active', 'running', 0)]
DEFAULT_STOP = [('inactive', 'dead', 0)]


def load(mock, _parameters):
    mock.AddProperties(MAIN_IFACE, {'Version': 'fake'})
    reset(mock)


def reset(mock):
    for unit in getattr(mock, 'fake_units', {}).values():
        cancel_steps(unit)
        mock.RemoveObject(unit['path'])
    mock.fake_units = {}
    mock.fake_denials = {}
    mock.fake_delays = {}
    mock.fake_next_job = 1
    mock.ClearCalls()


def escape_unit_name(name):
    '''The object path label systemd uses for a unit name.'''
    out = []
    for i, ch in enumerate(name):
        if ch.isascii() and (ch.isalpha() or (ch.isdigit() and i > 0)):
            out.append(ch)
        else:
            out.extend('_%02x' % b for b in ch.encode())
    return ''.join(out) if out else '_'


def add_unit(mock, name, load_state, active_state, sub_state, path=''):
    name = str(name)
    if name in mock.fake_units:
        remove_unit(mock, name)
    path = str(path) or f'{MAIN_OBJ}/unit/{escape_unit_name(name)}'
    mock.AddObject(path, UNIT_IFACE, {
        'Id': name,
        'Names': dbus.Array([name], signature='s'),
        'LoadState': str(load_state),
        'ActiveState': str(active_state),
        'SubState': str(sub_state),
    }, [])
    mock.fake_units[name] = {
        'path': path,
        'start': list(DEFAULT_START),
        'stop': list(DEFAULT_STOP),
        'timers': [],
    }
    return path


def remove_unit(mock, name):
    unit = mock.fake_units.pop(name)
    cancel_steps(unit)
    mock.RemoveObject(unit['path'])


def unit_object(mock, name):
    from dbusmock import mockobject
    return mockobject.objects[mock.fake_units[name]['path']]


def unit_property(mock, name, prop):
    return str(unit_object(mock, name).props[UNIT_IFACE][prop])


def set_state(mock, name, active_state, sub_state):
    unit_object(mock, name).UpdateProperties(UNIT_IFACE, {
        'ActiveState': dbus.String(active_state),
        'SubState': dbus.String(sub_state),
    })


def cancel_steps(unit):
    for timer in unit['timers']:
        GLib.source_remove(timer)
    unit['timers'] = []


def run_steps(mock, name, steps):
    '''Applies (ActiveState, SubState, delay ms) steps in order, each after its delay.'''
    unit = mock.fake_units[name]
    cancel_steps(unit)
    pending = list(steps)

    def advance():
        unit['timers'] = []
        while pending:
            active, sub, delay = pending[0]
            if delay > 0:
                pending[0] = (active, sub, 0)
                unit['timers'] = [GLib.timeout_add(delay, on_timer)]
                return
            pending.pop(0)
            set_state(mock, name, active, sub)

    def on_timer():
        advance()
        return False

    advance()


def check_call(mock, method):
    delay = mock.fake_delays.get(method, 0)
    if delay:
        time.sleep(delay / 1000.0)
    error = mock.fake_denials.get(method)
    if error:
        raise dbus.exceptions.DBusException(f'{method} refused by the fake', name=error)


def new_job(mock):
    job = mock.fake_next_job
    mock.fake_next_job += 1
    return dbus.ObjectPath(f'{MAIN_OBJ}/job/{job}')


def unit_for_job(mock, name, job):
    '''The unit for a start or stop job, raising what systemd raises: a unit without a
    unit file can only be stopped while it still runs, a masked one not be started.'''
    unit = mock.fake_units.get(name)
    load_state = unit_property(mock, name, 'LoadState') if unit else 'not-found'
    if load_state == 'not-found':
        if unit is None or job == 'start' or unit_property(mock, name, 'ActiveState') == 'inactive':
            raise dbus.exceptions.DBusException(f'Unit {name} not found.', name=ERROR_NO_SUCH_UNIT)
    if load_state == 'masked' and job == 'start':
        raise dbus.exceptions.DBusException(f'Unit {name} is masked.', name=ERROR_UNIT_MASKED)
    return unit


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    check_call(self, 'GetUnit')
    name = str(name)
    if name not in self.fake_units:
        raise dbus.exceptions.DBusException(f'Unit {name} not loaded.', name=ERROR_NO_SUCH_UNIT)
    return dbus.ObjectPath(self.fake_units[name]['path'])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    check_call(self, 'LoadUnit')
    name = str(name)
    if name not in self.fake_units:
        add_unit(self, name, 'not-found', 'inactive', 'dead')
    return dbus.ObjectPath(self.fake_units[name]['path'])


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, _mode):
    check_call(self, 'StartUnit')
    name = str(name)
    unit = unit_for_job(self, name, 'start')
    run_steps(self, name, unit['start'])
    return new_job(self)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, _mode):
    check_call(self, 'StopUnit')
    name = str(name)
    unit = unit_for_job(self, name, 'stop')
    run_steps(self, name, unit['stop'])
    return new_job(self)


# Control methods for the tests.

@dbus.service.method(MOCK_IFACE, in_signature='sssss', out_signature='o')
def AddUnit(self, name, load_state, active_state, sub_state, path):
    '''Adds or replaces a unit; an empty path gives systemd's escaped path.'''
    return dbus.ObjectPath(add_unit(self, name, load_state, active_state, sub_state, path))


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='')
def SetUnitState(self, name, active_state, sub_state):
    '''Sets a unit's state at once, cancelling its pending steps.'''
    name = str(name)
    cancel_steps(self.fake_units[name])
    set_state(self, name, str(active_state), str(sub_state))


def parse_steps(steps):
    result = []
    for step in steps:
        active, sub, delay = str(step).split()
        result.append((active, sub, int(delay)))
    return result


@dbus.service.method(MOCK_IFACE, in_signature='sas', out_signature='')
def ScriptStart(self, name, steps):
    '''The states a start request walks through, each step "ActiveState SubState delay-ms".'''
    self.fake_units[str(name)]['start'] = parse_steps(steps)


@dbus.service.method(MOCK_IFACE, in_signature='sas', out_signature='')
def ScriptStop(self, name, steps):
    '''The states a stop request walks through, as for ScriptStart.'''
    self.fake_units[str(name)]['stop'] = parse_steps(steps)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def DenyMethod(self, method, error_name):
    '''Makes a manager method fail with the given D-Bus error; an empty name allows it again.'''
    if error_name:
        self.fake_denials[str(method)] = str(error_name)
    else:
        self.fake_denials.pop(str(method), None)


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='')
def SetReplyDelay(self, method, milliseconds):
    '''Makes a manager method answer only after the given time (the whole fake waits).'''
    self.fake_delays[str(method)] = int(milliseconds)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def ClearFake(self):
    '''Removes every unit, script, refusal and delay, and empties the call log.'''
    reset(self)


MANAGER_METHODS = ('GetUnit', 'LoadUnit', 'StartUnit', 'StopUnit')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='as')
def Calls(self, method):
    '''The logged calls of a manager method as "arg1 arg2 ...", oldest first; for an empty
    method, the calls of every manager method as "Method arg1 arg2 ...".'''
    calls = []
    for _, name, args in self.call_log:
        if name not in MANAGER_METHODS or (method and name != method):
            continue
        words = [str(a) for a in args]
        calls.append(' '.join(words if method else [name] + words))
    return dbus.Array(calls, signature='s')
