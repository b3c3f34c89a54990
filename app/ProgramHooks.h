// SPDX-License-Identifier: GPL-3.0-or-later
// The hooks a program build links in: none for the installed vestrel-admin
// (NoProgramHooks.cpp), the environment-driven test hooks for
// vestrel-admin-test (TestHooks.cpp).
#pragma once

class CAdminApp;

void InstallProgramHooks(CAdminApp& app);
