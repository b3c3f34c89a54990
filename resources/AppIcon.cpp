// The application icon from the program's built-in resources.
#include "resources/AppIcon.h"

QIcon LoadAppIcon() { return QIcon(QStringLiteral(":/vestrel-admin/vestrel-admin-128.png")); }
