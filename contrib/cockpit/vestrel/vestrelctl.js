// SPDX-License-Identifier: GPL-3.0-or-later
// Runs vestrelctl through the bridge: every argument its own element, JSON
// out, standard input for what must not appear on a command line.
/* global cockpit */
(function () {
    "use strict";

    // Exit statuses of vestrelctl.
    const Status = { done: 0, refused: 1, usage: 2, conflict: 3, unreachable: 4, denied: 5, notHere: 6 };

    function parse(text) {
        try {
            return JSON.parse(text);
        } catch (e) {
            return null;
        }
    }

    // Resolves to {status, answer, message, detail, conflicts}; never rejects
    // for an exit status of vestrelctl, only the bridge's own failures
    // (the program missing, the connection gone) become status -1.
    // How many commands are running, on the body as data-running (the page
    // shows it as a busy cursor).
    let running = 0;
    function count(step) {
        running += step;
        document.body.dataset.running = String(running);
    }

    function run(args, input) {
        count(1);
        return new Promise(resolve => {
            const proc = cockpit.spawn(["vestrelctl", "--json"].concat(args),
                                       { superuser: "try", err: "message" });
            proc.then(data => {
                resolve({ status: Status.done, answer: parse(data) || {} });
            }, (ex, data) => {
                const answer = parse(data || "");
                const error = answer && answer.error;
                if (error) {
                    resolve({
                        status: error.status,
                        answer,
                        message: error.message || "",
                        detail: error.detail || "",
                        conflicts: error.conflicts || []
                    });
                } else {
                    resolve({
                        status: -1,
                        answer: null,
                        message: ex.problem === "not-found"
                            ? "vestrelctl is not installed on this machine."
                            : (ex.message || String(ex)),
                        detail: "",
                        conflicts: []
                    });
                }
            });
            proc.input(input === undefined ? "" : input);
        }).then(result => {
            // the caller's handler runs first, so what it starts counts before this ends
            setTimeout(() => count(-1), 0);
            return result;
        });
    }

    window.vestrelctl = { run, Status };
}());
