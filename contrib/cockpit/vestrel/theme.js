// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the shell's light or dark style: the shell keeps the choice in
// localStorage "shell:style" (auto, light, dark) and tells its frames of a
// change with a "cockpit-style" event or a storage event.
(function () {
    "use strict";

    function apply(style) {
        const chosen = style || localStorage.getItem("shell:style") || "auto";
        const dark = chosen === "dark" ||
            (chosen === "auto" && window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
        document.documentElement.classList.toggle("pf-theme-dark", dark);
    }

    window.addEventListener("storage", event => {
        if (event.key === "shell:style") apply(event.newValue);
    });
    window.addEventListener("cockpit-style", event => apply(event.detail && event.detail.style));
    if (window.matchMedia)
        window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => apply());
    apply();
}());
