# SPDX-License-Identifier: GPL-3.0-or-later
'''A systemd on a private system bus for the web console's Services page in
bench/cockpit-page.sh: the manager lists UNITS loaded, running services with
their unit files (default 150, about a server's number), and vestrel.service
stopped. Only what that page reads at its first load is served.'''

import dbus

from dbusmock import MOCK_IFACE  # noqa: F401  (the template's interface)

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SYSTEM_BUS = True


def unit_path(name):
    return MAIN_OBJ + '/unit/' + ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def load(mock, parameters):
    count = int(parameters.get('units', 150))
    mock.AddProperties(MAIN_IFACE, {'Version': 'bench', 'Features': '', 'Virtualization': '', 'Architecture': 'x86-64'})
    mock.bench_units = []
    for index in range(count + 1):
        name = 'bench-%03d.service' % index if index < count else 'vestrel.service'
        active, sub = ('active', 'running') if index < count else ('inactive', 'dead')
        path = unit_path(name)
        mock.bench_units.append((name, 'Bench service %d' % index, 'loaded', active, sub, '', path, 0, '', '/'))
        mock.AddObject(path, UNIT_IFACE, {
            'Id': name, 'Names': [name], 'Description': 'Bench service %d' % index, 'LoadState': 'loaded',
            'ActiveState': active, 'SubState': sub, 'UnitFileState': 'enabled', 'FragmentPath': '/lib/systemd/system/' + name,
        }, [])


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Subscribe(self):
    pass


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='a(ssssssouso)')
def ListUnits(self):
    return self.bench_units


@dbus.service.method(MAIN_IFACE, in_signature='as', out_signature='a(ssssssouso)')
def ListUnitsFiltered(self, states):
    return [u for u in self.bench_units if u[3] in states or u[4] in states]


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='a(ss)')
def ListUnitFiles(self):
    return [('/lib/systemd/system/' + u[0], 'enabled') for u in self.bench_units]


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    return unit_path(name)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    return unit_path(name)
