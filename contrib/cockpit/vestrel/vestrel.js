// SPDX-License-Identifier: GPL-3.0-or-later
// The Vestrel page: one tab per page of the administrator, plus History.
// Every value, check and message comes from vestrelctl; the page only shows
// and edits what "show PAGE" gives and hands it back to "set PAGE".
/* global vestrelctl */
(function () {
    "use strict";

    const { run, Status } = vestrelctl;

    // The administrator's tabs, in its order and with its titles.
    const PAGES = [
        {
            name: "datasources",
            title: "Data Sources",
            atOnce: true,
            parts: [{ list: "datasources", label: "Data Sources", columns: [{ key: null, label: "Data Sources" }], datasources: true }]
        },
        {
            name: "server",
            title: "Server",
            parts: [
                { group: "Server Control", service: true },
                {
                    group: "Server Settings",
                    limits: [
                        {
                            check: "LimitRequests", label: "Allow a maximum of ", number: "MaxRequests",
                            after: "simultaneous requests.",
                            help: "Limiting simultaneous requests can increase performance under heavy loads " +
                                  "(additional requests will be queued and handled in order)."
                        },
                        {
                            check: "LimitTime", label: "Timeout requests after", number: "MaxSeconds",
                            after: "seconds.",
                            help: "Prevents abnormally long requests from tying up server resources and " +
                                  "negatively impacting the performance of other requests."
                        }
                    ]
                }
            ]
        },
        {
            name: "debugging",
            title: "Debugging",
            parts: [
                {
                    group: "Debug Output",
                    checks: [
                        ["WriteDebugInfo", "Show CGI variables"],
                        ["WriteBenchmarkingInfo", "Show total processing time"],
                        ["WriteQueryInfo", "Show debug information for queries (time, records, SQL)"],
                        ["WriteSQLInfo", "Show SQL and data source name in error messages"]
                    ]
                },
                {
                    list: "addresses", label: "Show debug output only for accesses from selected IPs:",
                    columns: [{ key: null, label: "Address" }], buttons: ["Add", "Remove"]
                },
                {
                    group: "Error Messages",
                    texts: [["AdminEMail", "Admin E-Mail:"], ["LogFilePath", "Log Directory:"]]
                }
            ]
        },
        {
            name: "mail",
            title: "Mail",
            parts: [
                {
                    group: "Connection Settings",
                    texts: [["MailServer", "SMTP Server:"], ["SMTPPort", "Server Port:"], ["Timeout", "Timeout (sec):"]],
                    actions: [{ label: "Verify...", args: ["mail", "verify"], fields: ["MailServer", "SMTPPort", "Timeout"] }]
                },
                {
                    group: "Logging",
                    selects: [["LogSeverity", "Error log severity:", ["Information", "Warning", "Error"]]],
                    checks: [["LogMessages", "Log all messages sent by Vestrel"]],
                    actions: [
                        { label: "View Error Log...", args: ["mail", "view-log", "errors"], view: true },
                        { label: "Clear Error Log...", args: ["mail", "clear-log", "errors", "--yes"], confirm: true },
                        { label: "View Message Log...", args: ["mail", "view-log", "messages"], view: true },
                        { label: "Clear Message Log...", args: ["mail", "clear-log", "messages", "--yes"], confirm: true }
                    ]
                }
            ]
        },
        {
            name: "tags",
            title: "VSX Tags",
            atOnce: true,
            parts: [{
                list: "tags", label: "VSX Custom Tags Available to Vestrel", tags: true,
                columns: [{ key: "name", label: "Name" }, { key: "description", label: "Description" },
                          { key: "libraryPath", label: "Library" }, { key: "procedureName", label: "Procedure" }]
            }]
        },
        {
            name: "mappings",
            title: "Mappings",
            parts: [{
                list: "mappings", label: "Mappings",
                columns: [{ key: "logicalPath", label: "Logical Path" }, { key: "directory", label: "Directory" }],
                buttons: ["Add", "Replace", "Delete"]
            }]
        }
    ];

    // Who may not change or read the store is told which group it needs:
    // vestrelctl names the groups the store file gives access to ("access"
    // of its error, also in the detail); these are the installation's
    // groups, named when it does not.
    const WRITERS = "vestrel";
    const READERS = "vestrel-readers";

    const state = {};
    let current = null;

    // ---- small DOM helpers: text only through textContent.
    function el(tag, props, children) {
        const node = document.createElement(tag);
        for (const [key, value] of Object.entries(props || {})) {
            if (value === undefined || value === null || value === false) continue;
            if (key === "class") node.className = value;
            else if (key === "text") node.textContent = value;
            else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
            else if (key in node && typeof value !== "string") node[key] = value;
            else node.setAttribute(key, value === true ? "" : value);
        }
        for (const child of [].concat(children || [])) {
            if (child === null || child === undefined || child === false) continue;
            node.append(typeof child === "string" ? document.createTextNode(child) : child);
        }
        return node;
    }

    function button(label, onclick, variant, props) {
        return el("button", Object.assign({ type: "button", class: "pf-c-button pf-m-" + (variant || "secondary"), onclick },
                                          props || {}), label);
    }

    function alertBox(kind, title, detail) {
        return el("div", { class: "pf-c-alert pf-m-inline pf-m-" + kind, role: kind === "danger" ? "alert" : "status" }, [
            el("p", { class: "pf-c-alert__title" }, [el("span", { class: "pf-screen-reader", text: kind + " alert:" }), title]),
            detail ? el("div", { class: "pf-c-alert__description" }, el("p", { class: "vs-detail", text: detail })) : null
        ]);
    }

    function showAlert(page, kind, title, detail) {
        const area = document.getElementById("alerts-" + page);
        area.replaceChildren(alertBox(kind, title, detail));
    }

    function clearAlert(page) {
        document.getElementById("alerts-" + page).replaceChildren();
    }

    function copy(value) {
        return JSON.parse(JSON.stringify(value));
    }

    // ---- tabs
    function buildTabs() {
        const list = document.getElementById("tab-list");
        const panels = document.getElementById("panels");
        const all = PAGES.map(p => ({ name: p.name, title: p.title })).concat([{ name: "history", title: "History" }]);
        for (const tab of all) {
            const link = el("button", {
                type: "button", class: "pf-c-tabs__link", role: "tab", id: "tab-" + tab.name,
                "aria-controls": "panel-" + tab.name, "aria-selected": "false", tabindex: "-1",
                onclick: () => select(tab.name), onkeydown: event => tabKey(event, all, tab.name)
            }, el("span", { class: "pf-c-tabs__item-text", text: tab.title }));
            list.append(el("li", { class: "pf-c-tabs__item", id: "tabitem-" + tab.name }, link));
            panels.append(el("section", {
                class: "vs-panel", id: "panel-" + tab.name, role: "tabpanel", "aria-labelledby": "tab-" + tab.name,
                hidden: true
            }, [el("div", { id: "alerts-" + tab.name, class: "vs-alerts", "aria-live": "polite" }),
                el("div", { id: "body-" + tab.name, class: "vs-body-area" })]));
        }
    }

    function tabKey(event, all, name) {
        const at = all.findIndex(t => t.name === name);
        let to = null;
        if (event.key === "ArrowRight") to = all[(at + 1) % all.length];
        else if (event.key === "ArrowLeft") to = all[(at + all.length - 1) % all.length];
        else if (event.key === "Home") to = all[0];
        else if (event.key === "End") to = all[all.length - 1];
        if (!to) return;
        event.preventDefault();
        select(to.name);
        document.getElementById("tab-" + to.name).focus();
    }

    function select(name) {
        current = name;
        for (const item of document.querySelectorAll(".pf-c-tabs__item")) {
            const on = item.id === "tabitem-" + name;
            item.classList.toggle("pf-m-current", on);
            const link = item.querySelector(".pf-c-tabs__link");
            link.setAttribute("aria-selected", on ? "true" : "false");
            link.setAttribute("tabindex", on ? "0" : "-1");
        }
        for (const panel of document.querySelectorAll(".vs-panel"))
            panel.hidden = panel.id !== "panel-" + name;
        if (name === "history") loadHistory();
    }

    // ---- loading a page: show, then whether this user may write.
    function load(page) {
        const st = state[page.name] = state[page.name] || {};
        st.loading = true;
        return run(["show", page.name]).then(result => {
            st.loading = false;
            if (result.status !== Status.done) {
                st.values = null;
                renderFailure(page, result);
                return;
            }
            st.shown = result.answer.values || {};
            st.values = copy(st.shown);
            st.base = result.answer.base || "";
            st.modified = false;
            // may this user write? A dry run of the values as shown; the pages
            // that act at once have no set of their own, the Server page's tells
            const probe = page.atOnce
                ? run(["set", "server", "--input", "-", "--dry-run"], JSON.stringify({ LimitRequests: 1 }))
                : run(["set", page.name, "--input", "-", "--dry-run"], JSON.stringify(st.shown));
            return probe.then(probe => {
                st.readOnly = probe.status === Status.denied;
                st.readOnlyDetail = probe.detail;
                st.groupsNamed = groupsNamed(probe);
                renderPage(page);
            });
        });
    }

    // Whether vestrelctl named the groups that give access to the store.
    function groupsNamed(result) {
        const error = result.answer && result.answer.error;
        return Boolean(error && error.access);
    }

    function renderFailure(page, result) {
        const body = document.getElementById("body-" + page.name);
        body.replaceChildren();
        if (result.status === Status.denied) {
            const why = groupsNamed(result)
                ? ""
                : "Reading it needs membership in the group " + READERS + " or " + WRITERS +
                  "; a new membership counts from the next login.";
            showAlert(page.name, "danger", "You may not read the Vestrel configuration of this machine.",
                      [result.message, result.detail, why].filter(Boolean).join("\n"));
        } else {
            showAlert(page.name, "danger", result.message, result.detail);
        }
        body.append(button("Try again", () => { clearAlert(page.name); load(page); }, "secondary", { id: page.name + "-retry" }));
    }

    // ---- rendering a page from its layout and its values.
    function renderPage(page) {
        const st = state[page.name];
        const body = document.getElementById("body-" + page.name);
        const form = el("form", { class: "pf-c-form vs-form", novalidate: true, onsubmit: e => e.preventDefault() });
        const used = new Set();
        if (st.readOnly) {
            const why = st.groupsNamed
                ? ""
                : "Changing the Vestrel configuration of this machine needs membership in the group " + WRITERS +
                  "; a new membership counts from the next login.";
            form.append(alertBox("info", "You can see this configuration but not change it.",
                                 [why, st.readOnlyDetail].filter(Boolean).join("\n")));
        }
        for (const part of page.parts) form.append(renderPart(page, part, used));
        const rest = Object.keys(st.values).filter(k => !used.has(k));
        if (rest.length) form.append(renderPart(page, { group: "Other values", texts: rest.map(k => [k, k + ":"]) }, used));
        if (!page.atOnce) form.append(el("div", { class: "pf-c-form__group pf-m-action" },
                       el("div", { class: "pf-c-form__actions" }, [
                           button("Apply", () => apply(page), "primary",
                                  { id: page.name + "-apply", disabled: st.readOnly || !st.modified })
                       ])));
        body.replaceChildren(form);
    }

    function changed(page) {
        const st = state[page.name];
        st.modified = JSON.stringify(st.values) !== JSON.stringify(st.shown);
        const apply = document.getElementById(page.name + "-apply");
        if (apply) apply.disabled = st.readOnly || !st.modified;
    }

    function fieldId(page, name) {
        return page.name + "-" + name;
    }

    function textInput(page, name, props) {
        const st = state[page.name];
        const value = st.values[name];
        return el("input", Object.assign({
            class: "pf-c-form-control", type: "text", id: fieldId(page, name), name,
            value: value === undefined || value === null ? "" : String(value),
            readonly: st.readOnly,
            oninput: event => {
                // numbers go back as typed: vestrelctl's check gives the message
                st.values[name] = event.target.value;
                changed(page);
            }
        }, props || {}));
    }

    function checkBox(page, name, label) {
        const st = state[page.name];
        return el("div", { class: "pf-c-check" }, [
            el("input", {
                class: "pf-c-check__input", type: "checkbox", id: fieldId(page, name), name,
                checked: Number(st.values[name]) !== 0, disabled: st.readOnly,
                onchange: event => { st.values[name] = event.target.checked ? 1 : 0; changed(page) }
            }),
            el("label", { class: "pf-c-check__label", for: fieldId(page, name), text: label })
        ]);
    }

    function group(label, labelFor, control) {
        return el("div", { class: "pf-c-form__group" }, [
            el("div", { class: "pf-c-form__group-label" },
               el("label", { class: "pf-c-form__label", for: labelFor }, el("span", { class: "pf-c-form__label-text", text: label }))),
            el("div", { class: "pf-c-form__group-control" }, control)
        ]);
    }

    function renderPart(page, part, used) {
        const st = state[page.name];
        const children = [];
        if (part.service) children.push(renderService(page));
        for (const limit of part.limits || []) {
            used.add(limit.check); used.add(limit.number);
            children.push(el("div", { class: "pf-c-form__group vs-sentence" }, [
                el("div", { class: "vs-sentence-line" }, [
                    checkBox(page, limit.check, limit.label),
                    textInput(page, limit.number, { class: "pf-c-form-control vs-number", inputmode: "numeric",
                                                    "aria-label": limit.label.trim() + " … " + limit.after }),
                    el("span", { text: limit.after })
                ]),
                el("p", { class: "pf-c-form__helper-text", text: limit.help })
            ]));
        }
        for (const [name, label] of part.checks || []) {
            used.add(name);
            if (name in st.values) children.push(el("div", { class: "pf-c-form__group" }, checkBox(page, name, label)));
        }
        for (const [name, label] of part.texts || []) {
            used.add(name);
            if (name in st.values) children.push(group(label, fieldId(page, name), textInput(page, name)));
        }
        for (const [name, label, entries] of part.selects || []) {
            used.add(name);
            if (!(name in st.values)) continue;
            const select = el("select", {
                class: "pf-c-form-control", id: fieldId(page, name), name, disabled: st.readOnly,
                onchange: event => { st.values[name] = Number(event.target.value); changed(page) }
            }, entries.map((entry, index) => el("option", { value: String(index), text: entry,
                                                             selected: Number(st.values[name]) === index })));
            children.push(group(label, fieldId(page, name), select));
        }
        if (part.list) {
            used.add(part.list);
            if (Array.isArray(st.values[part.list])) children.push(renderList(page, part));
        }
        if (part.actions) {
            children.push(el("div", { class: "vs-actions" }, part.actions.map(action =>
                button(action.label, () => runAction(page, action), "secondary",
                       { id: page.name + "-" + action.args.slice(1).join("-").replace(/-+yes$/, ""),
                         disabled: action.confirm && st.readOnly })
            )));
        }
        if (!part.group) return el("div", { class: "vs-part" }, children);
        return el("fieldset", { class: "pf-c-form__fieldset vs-group" }, [
            el("legend", { class: "pf-c-form__label vs-legend", text: part.group })
        ].concat(children));
    }

    // ---- lists with Add, Replace, Delete (or Remove): the edited list is
    // checked by vestrelctl at once (a dry run) and saved with Apply.
    function columnsOf(part, items) {
        if (part.columns) return part.columns;
        const first = items.find(i => i && typeof i === "object");
        if (!first) return [{ key: null, label: part.label }];
        return Object.keys(first).map(key => ({ key, label: key }));
    }

    function cell(item, key) {
        const value = key === null ? item : item[key];
        return value === undefined || value === null ? "" : (typeof value === "object" ? JSON.stringify(value) : String(value));
    }

    function renderList(page, part) {
        const st = state[page.name];
        const items = st.values[part.list];
        const columns = columnsOf(part, items);
        const listId = page.name + "-" + part.list;
        st.selected = st.selected || {};
        let selected = st.selected[part.list];
        if (selected === undefined || selected >= items.length) selected = null;

        const rows = items.map((item, index) => el("tr", {
            class: "vs-row" + (index === selected ? " pf-m-selected" : ""), tabindex: "0",
            "aria-selected": index === selected ? "true" : "false", "data-index": String(index),
            onclick: () => pick(index),
            onkeydown: event => {
                if (event.key === " " || event.key === "Enter") { event.preventDefault(); pick(index) }
                else if (event.key === "ArrowDown" && event.target.nextSibling) { event.preventDefault(); event.target.nextSibling.focus() }
                else if (event.key === "ArrowUp" && event.target.previousSibling) { event.preventDefault(); event.target.previousSibling.focus() }
            }
        }, columns.map(c => el("td", { "data-label": c.label, text: cell(item, c.key) }))));

        const table = el("table", { class: "pf-c-table pf-m-compact pf-m-grid-md", role: "grid", id: listId, "aria-label": part.label }, [
            el("thead", {}, el("tr", {}, columns.map(c => el("th", { scope: "col", text: c.label })))),
            el("tbody", {}, rows.length ? rows
                : el("tr", {}, el("td", { colspan: String(columns.length), class: "vs-empty", text: "None." })))
        ]);

        const inputs = columns.map(c => el("input", {
            class: "pf-c-form-control", type: "text", id: listId + "-entry-" + (c.key || "value"),
            "aria-label": c.label, placeholder: c.label, readonly: st.readOnly,
            value: selected === null ? "" : cell(items[selected], c.key)
        }));

        function pick(index) {
            st.selected[part.list] = index;
            renderPage(page);
            const row = document.querySelector("#" + CSS.escape(listId) + " tr[data-index='" + index + "']");
            if (row) row.focus();
        }

        function entry() {
            if (columns.length === 1 && columns[0].key === null) return inputs[0].value;
            const item = {};
            columns.forEach((c, i) => { item[c.key] = inputs[i].value });
            return item;
        }

        function edit(how) {
            const next = items.slice();
            if (how === "Add") next.push(entry());
            else if (how === "Replace") next[selected] = entry();
            else next.splice(selected, 1);
            const values = Object.assign({}, st.values, { [part.list]: next });
            const check = how === "Add" || how === "Replace";
            const done = () => {
                st.values = values;
                st.selected[part.list] = how === "Add" ? next.length - 1 : (how === "Replace" ? selected : null);
                clearAlert(page.name);
                changed(page);
                renderPage(page);
                const focus = document.getElementById(listId + "-" + how.toLowerCase()) || document.getElementById(listId);
                if (focus && !focus.disabled) focus.focus();
            };
            if (!check) return done();
            run(["set", page.name, "--input", "-", "--dry-run", "--base", st.base], JSON.stringify(values)).then(result => {
                if (result.status === Status.done || result.status === Status.conflict) done();
                else showAlert(page.name, "danger", result.message, result.detail);
            });
        }

        const controls = [];
        if (part.buttons) {
            controls.push(el("div", { class: "vs-entry" }, inputs));
            controls.push(el("div", { class: "vs-actions" }, part.buttons.map(how => button(how, () => edit(how), "secondary", {
                id: listId + "-" + how.toLowerCase(),
                disabled: st.readOnly || (how !== "Add" && selected === null)
            }))));
        }
        if (part.datasources) controls.push(dataSourceButtons(page, listId, selected === null ? null : items[selected]));
        if (part.tags) controls.push(tagButtons(page, listId, selected === null ? null : items[selected]));
        return el("div", { class: "pf-c-form__group vs-list" }, [
            el("div", { class: "pf-c-form__label vs-legend", text: part.label }),
            el("div", { class: "vs-table-scroll" }, table)
        ].concat(controls));
    }

    // ---- one-off commands of a page (Verify, view and clear a log).
    function runAction(page, action) {
        const st = state[page.name];
        const args = action.args.concat((action.fields || []).filter(name => st.values && name in st.values)
            .map(name => name + "=" + st.values[name]));
        const go = () => run(args).then(result => {
            if (result.status !== Status.done) {
                showAlert(page.name, "danger", result.message, result.detail);
                return;
            }
            const answer = result.answer;
            if (action.view) {
                modal(action.label.replace(/\.+$/, ""), el("pre", { class: "vs-log", tabindex: "0", text: answer.text || answer.log || "" }),
                      [["Close", "primary", () => true]]);
            } else if (action.args[1] === "clear-log") {
                showAlert(page.name, "success", answer.cleared === false ? "The log was left as it is." : "The log was cleared.", answer.path || "");
            } else {
                showAlert(page.name, "success", answer.message || "Done.", answer.detail || "");
            }
        });
        if (!action.confirm) return go();
        modal("Vestrel", el("p", { text: "Are you sure you wish to clear the mail log file?" }),
              [["Yes", "primary", () => { go(); return true }], ["No", "link", () => true]]);
    }

    // ---- the Server tab's service state and commands.
    function renderService(page) {
        const box = el("div", { class: "vs-service", id: "service" }, [
            el("p", { id: "service-state", text: "Reading the service's state..." }),
            el("div", { class: "vs-actions" }, [["Start", "start"], ["Stop", "stop"], ["Restart", "restart"]].map(([label, verb]) =>
                button(label, () => serviceCommand(page, verb), "secondary", { id: "service-" + verb, disabled: true })))
        ]);
        run(["service", "status"]).then(result => showService(page, result));
        return box;
    }

    function showService(page, result, keep) {
        const stateText = document.getElementById("service-state");
        if (!stateText) return;
        const buttons = ["start", "stop", "restart"].map(v => document.getElementById("service-" + v));
        if (keep && result.status === Status.done) {
            showService(page, result);
            buttons.forEach((b, i) => { b.disabled = !keep[i] });
            return;
        }
        if (result.status !== Status.done) {
            stateText.textContent = "The service's state is not known.";
            showAlert(page.name, "danger", result.message, result.detail);
            buttons.forEach(b => { b.disabled = true });
            return;
        }
        const answer = result.answer;
        const name = answer.service || "";
        const now = (answer.state || "").replace(/-/g, " ");
        stateText.textContent = (name ? "The service '" + name + "'" : "The service") +
            (answer.unit ? " (" + answer.unit + ")" : "") + " is " + (now || "in an unknown state") + ".";
        buttons[0].disabled = !answer.start;
        buttons[1].disabled = !answer.stop;
        buttons[2].disabled = !answer.restart;
    }

    function serviceCommand(page, verb) {
        const before = ["start", "stop", "restart"].map(v => !document.getElementById("service-" + v).disabled);
        ["start", "stop", "restart"].forEach(v => { document.getElementById("service-" + v).disabled = true });
        document.getElementById("service-state").textContent = "Waiting for the service...";
        run(["service", verb]).then(result => {
            if (result.status !== Status.done) {
                // after a failed command the buttons stay as they were
                showAlert(page.name, "danger", result.message, result.detail);
                return run(["service", "status"]).then(status => showService(page, status, before));
            }
            clearAlert(page.name);
            return run(["service", "status"]).then(status => showService(page, status));
        });
    }

    // ---- Apply: one conditional change set against the base of the show.
    function apply(page, how) {
        const st = state[page.name];
        const args = ["set", page.name, "--input", "-", "--base", st.base];
        if (how) args.push(how);
        const applyButton = document.getElementById(page.name + "-apply");
        if (applyButton) applyButton.disabled = true;
        return run(args, JSON.stringify(st.values)).then(result => {
            if (result.status === Status.done) {
                clearAlert(page.name);
                return load(page);
            }
            if (result.status === Status.conflict) {
                conflict(result, choice => apply(page, choice));
                changed(page);
                return;
            }
            changed(page);
            showAlert(page.name, "danger", result.message, result.detail);
        });
    }

    // The box of a change made elsewhere: what, who, when; Overwrite, Keep
    // theirs (again with --force or --keep-theirs) or Cancel.
    function conflict(result, again) {
        const rows = result.conflicts.map(c => el("tr", {}, [
            el("td", { "data-label": "Where", text: c.key + (c.name ? ", " + c.name : "") }),
            el("td", { "data-label": "Read", text: c.read === null || c.read === undefined ? "no value" : String(c.read) }),
            el("td", { "data-label": "Now", text: c.stored === null || c.stored === undefined ? "no value" : String(c.stored) }),
            el("td", { "data-label": "Changed by", text: [c.changedBy, c.program && "with " + c.program].filter(Boolean).join(" ") }),
            el("td", { "data-label": "When", text: c.time ? new Date(c.time).toLocaleString() : "" })
        ]));
        const content = el("div", {}, [
            el("p", { text: result.message }),
            rows.length === 0 ? null : el("div", { class: "vs-table-scroll" }, el("table", { class: "pf-c-table pf-m-compact pf-m-grid-md", id: "conflicts", "aria-label": "Changes made elsewhere" }, [
                el("thead", {}, el("tr", {}, ["Where", "Read", "Now", "Changed by", "When"].map(t => el("th", { scope: "col", text: t })))),
                el("tbody", {}, rows)
            ])),
            result.detail ? el("p", { class: "vs-detail pf-c-form__helper-text", text: result.detail }) : null
        ]);
        modal("Changes made elsewhere", content, [
            ["Overwrite", "danger", () => { again("--force"); return true }],
            ["Keep theirs", "secondary", () => { again("--keep-theirs"); return true }],
            ["Cancel", "link", () => true]
        ], "conflict");
    }

    // ---- History: the journal by change set, with Undo.
    function loadHistory() {
        const body = document.getElementById("body-history");
        if (!body.firstChild) body.append(el("p", { text: "Reading the journal..." }));
        return run(["history"]).then(result => {
            if (result.status !== Status.done) {
                body.replaceChildren();
                renderFailure({ name: "history", parts: [] }, result);
                return;
            }
            const sets = [];
            const bySet = {};
            for (const entry of result.answer.entries || []) {
                if (!bySet[entry.changeSet]) {
                    bySet[entry.changeSet] = { id: entry.changeSet, time: entry.time, user: entry.user, program: entry.program, entries: [] };
                    sets.push(bySet[entry.changeSet]);
                }
                bySet[entry.changeSet].entries.push(entry);
            }
            const rows = sets.map(set => el("tr", { id: "set-" + set.id }, [
                el("td", { "data-label": "When", text: set.time ? new Date(set.time).toLocaleString() : "" }),
                el("td", { "data-label": "Who", text: set.user || "" }),
                el("td", { "data-label": "Program", text: set.program || "" }),
                el("td", { "data-label": "What" }, el("ul", { class: "vs-changes" }, set.entries.map(e => el("li", { text: describe(e) })))),
                el("td", { class: "pf-c-table__action" },
                   button("Undo", () => undo(set.id), "secondary", { id: "undo-" + set.id, "aria-label": "Undo change set " + set.id,
                                                                     disabled: readOnly() }))
            ]));
            body.replaceChildren(el("div", { class: "vs-table-scroll" }, el("table", { class: "pf-c-table pf-m-compact pf-m-grid-md", id: "history-table", "aria-label": "History" }, [
                el("thead", {}, el("tr", {}, ["When", "Who", "Program", "What", ""].map(t => el("th", { scope: "col", text: t })))),
                el("tbody", {}, rows.length ? rows : el("tr", {}, el("td", { colspan: "5", text: "No changes are recorded." })))
            ])));
        });
    }

    // One who may not change the store may not undo in it either.
    function readOnly() {
        return PAGES.some(p => state[p.name] && state[p.name].readOnly);
    }

    function shortKey(key) {
        const at = (key || "").indexOf("\\CurrentVersion");
        const rest = at < 0 ? key : key.slice(at + "\\CurrentVersion".length).replace(/^\\/, "");
        return rest || "(configuration root)";
    }

    function data(side) {
        return side && side.data !== undefined ? "\"" + side.data + "\"" : "no value";
    }

    function describe(entry) {
        const where = shortKey(entry.key) + (entry.value !== undefined ? ", " + entry.value : "");
        // the journal keeps no data of secret values
        if (entry.withoutData && entry.action === "set") return where + ": changed (data not kept)";
        switch (entry.action) {
        case "set": return where + ": " + data(entry.old) + " → " + data(entry.new);
        case "delete-value": return where + ": " + data(entry.old) + " deleted";
        case "create-key": return where + ": key created";
        case "delete-key": return where + ": key deleted";
        default: return where + ": " + entry.action;
        }
    }

    function undo(set, force) {
        const args = ["undo", set];
        if (force) args.push("--force");
        run(args).then(result => {
            if (result.status === Status.done) {
                clearAlert("history");
                showAlert("history", "success", "The change set " + set + " was undone.");
                PAGES.forEach(load);
                return loadHistory();
            }
            if (result.status === Status.conflict) {
                modal("Changed since", el("div", {}, [el("p", { text: result.message }), el("p", { class: "vs-detail", text: result.detail })]),
                      [["Undo anyway", "danger", () => { undo(set, true); return true }], ["Cancel", "link", () => true]]);
                return;
            }
            showAlert("history", "danger", result.message, result.detail);
        });
    }

    // ---- a box with a form: OK runs the command, which closes the box or
    // shows its message in it.
    function formModal(title, id, fields, ok, wire) {
        const inputs = {};
        const rows = fields.map(f => {
            const fid = id + "-" + f.name;
            if (f.kind === "check") {
                inputs[f.name] = el("input", { class: "pf-c-check__input", type: "checkbox", id: fid, checked: !!f.value });
                return el("div", { class: "pf-c-form__group" }, el("div", { class: "pf-c-check" }, [
                    inputs[f.name], el("label", { class: "pf-c-check__label", for: fid, text: f.label })]));
            }
            if (f.kind === "radio") {
                inputs[f.name] = f.choices.map((choice, index) => el("input", {
                    class: "pf-c-radio__input", type: "radio", name: fid, id: fid + "-" + index, checked: f.value === index
                }));
                return el("fieldset", { class: "pf-c-form__fieldset vs-group" }, [el("legend", { class: "pf-c-form__label vs-legend", text: f.label })]
                    .concat(f.choices.map((choice, index) => el("div", { class: "pf-c-check" }, [
                        inputs[f.name][index], el("label", { class: "pf-c-check__label", for: fid + "-" + index, text: choice })]))));
            }
            inputs[f.name] = el(f.kind === "textarea" ? "textarea" : "input", {
                class: "pf-c-form-control", id: fid, type: f.kind === "password" ? "password" : "text",
                autocomplete: f.kind === "password" ? "new-password" : "off"
            });
            inputs[f.name].value = f.value === undefined || f.value === null ? "" : String(f.value);
            return group(f.label, fid, inputs[f.name]);
        });
        const read = () => {
            const values = {};
            for (const f of fields) {
                if (f.kind === "check") values[f.name] = inputs[f.name].checked;
                else if (f.kind === "radio") values[f.name] = inputs[f.name].findIndex(i => i.checked);
                else values[f.name] = inputs[f.name].value;
            }
            return values;
        };
        modal(title, el("form", { class: "pf-c-form", novalidate: true, onsubmit: e => e.preventDefault() }, rows), [
            ["OK", "primary", close => ok(read()).then(result => {
                if (result.status === Status.done) { close(); return }
                if (result.status === Status.conflict && result.retry) {
                    close();
                    conflict(result, result.retry);
                    return;
                }
                document.getElementById("modal-alerts").replaceChildren(alertBox("danger", result.message, result.detail));
            })],
            ["Cancel", "link", () => true]
        ], id);
        if (wire) wire(inputs);
        const first = document.getElementById(id + "-" + fields[0].name);
        if (first) first.focus();
    }

    function afterAtOnce(page, result) {
        if (result.status === Status.done) { clearAlert(page.name); load(page) }
        return result;
    }

    // a conflict of a command that acts at once can be run again with
    // --force or --keep-theirs from the conflict box
    function withRetry(result, retry) {
        if (result.status === Status.conflict) result.retry = retry;
        return result;
    }

    function report(page, result) {
        if (result.status !== Status.done) showAlert(page.name, "danger", result.message, result.detail);
    }

    // ---- the Data Sources page's commands, each at once.
    const SQL = [["DISABLE_SELECT", "SELECT"], ["DISABLE_INSERT", "INSERT"], ["DISABLE_UPDATE", "UPDATE"],
                 ["DISABLE_DELETE", "DELETE"], ["DISABLE_{CALL", "Stored Procedures"]];

    function dataSourceButtons(page, listId, name) {
        const st = state[page.name];
        const none = name === null || name === undefined;
        const add = () => formModal("Add Data Source", "datasource-add", [
            { name: "name", label: "Data Source Name:" }, { name: "driver", label: "Driver:" },
            { name: "description", label: "Description:" }
        ], v => run(["datasource", "add", v.name, "--driver", v.driver, "--description", v.description]).then(r => afterAtOnce(page, r)));
        const settings = () => run(["datasource", "show", name]).then(shown => {
            if (shown.status !== Status.done) { showAlert(page.name, "danger", shown.message, shown.detail); return }
            const v = shown.answer.values || {};
            formModal("Settings for '" + name + "'", "datasource-settings", [
                { name: "DBUserID", label: "User ID:", value: v.DBUserID },
                { name: "password", label: "Password:", kind: "password" },
                { name: "confirm", label: "Confirm password:", kind: "password" },
                { name: "MaintainConnect", label: "Maintain database connections", kind: "check", value: Number(v.MaintainConnect) !== 0 },
                { name: "AllowAllSQL", label: "SQL operations", kind: "radio", choices: ["Permit all SQL operations", "Permit only selected SQL operations"],
                  value: Number(v.AllowAllSQL) !== 0 ? 0 : 1 }
            ].concat(SQL.map(([key, label]) => ({ name: key, label, kind: "check", value: Number(v[key]) === 0 })))
             .concat([{ name: "AllowIUActions", label: "Allow Insert and Update Actions", kind: "check", value: Number(v.AllowIUActions) !== 0 }]),
            f => {
                const args = ["datasource", "settings", name, "--user", f.DBUserID,
                              "AllowAllSQL=" + (f.AllowAllSQL === 0 ? 1 : 0),
                              "MaintainConnect=" + (f.MaintainConnect ? 1 : 0), "AllowIUActions=" + (f.AllowIUActions ? 1 : 0)]
                    .concat(SQL.map(([key]) => key + "=" + (f[key] ? 0 : 1)), ["--base", shown.answer.base || ""]);
                // the password pair on standard input, never on the command line
                const typed = f.password !== "" || f.confirm !== "";
                if (typed) args.push("--password-stdin");
                const input = typed ? f.password + "\n" + f.confirm + "\n" : "";
                return run(args, input).then(r => withRetry(afterAtOnce(page, r), how =>
                    run(args.concat([how]), input).then(again => report(page, afterAtOnce(page, again)))));
            }, inputs => {
                // the five operation boxes only with "Permit only selected SQL operations"
                const follow = () => SQL.forEach(([key]) => { inputs[key].disabled = inputs.AllowAllSQL[0].checked });
                inputs.AllowAllSQL.forEach(radio => radio.addEventListener("change", follow));
                follow();
            });
        });
        const verify = () => run(["datasource", "verify", name]).then(r => {
            if (r.status === Status.done) showAlert(page.name, "success", r.answer.message || "Connection Verified", "");
            else showAlert(page.name, "danger", r.message, [r.detail].concat((r.answer && r.answer.error && r.answer.error.diagnostics || [])
                .map(d => typeof d === "string" ? d : JSON.stringify(d))).filter(Boolean).join("\n"));
        });
        const remove = () => modal("Vestrel", el("p", { text: "Do you want to delete the data source " + name + "?" }), [
            ["Yes", "primary", () => run(["datasource", "delete", name]).then(r => {
                if (afterAtOnce(page, r).status !== Status.done) showAlert(page.name, "danger", r.message, r.detail);
            })],
            ["No", "link", () => true]
        ], "datasource-delete");
        return el("div", { class: "vs-actions" }, [
            button("Add...", add, "secondary", { id: listId + "-add", disabled: st.readOnly }),
            button("Settings...", settings, "secondary", { id: listId + "-settings", disabled: none || st.readOnly }),
            button("Verify", verify, "secondary", { id: listId + "-verify", disabled: none }),
            button("Delete", remove, "secondary", { id: listId + "-delete", disabled: none || st.readOnly })
        ]);
    }

    // ---- the VSX Tags page's commands, each at once, with the dialog's checks.
    function tagButtons(page, listId, tag) {
        const st = state[page.name];
        const dialog = (title, current) => formModal(title, "tag", [
            { name: "name", label: "Tag Name:", value: current ? current.name : "" },
            { name: "libraryPath", label: "Library:", value: current ? current.libraryPath : "" },
            { name: "procedureName", label: "Procedure:", value: current ? current.procedureName : "ProcessTagRequest" },
            { name: "cacheLibrary", label: "Keep library loaded", kind: "check", value: current ? Number(current.cacheLibrary) !== 0 : true },
            { name: "description", label: "Description:", kind: "textarea", value: current ? current.description : "" }
        ], v => {
            const args = current ? ["tag", "set", current.name, "--name", v.name] : ["tag", "add", v.name];
            const full = args.concat(["--description", v.description, "--library", v.libraryPath, "--procedure", v.procedureName,
                                      "--cache", v.cacheLibrary ? "1" : "0", "--base", st.base]);
            return run(full).then(r => withRetry(afterAtOnce(page, r), how =>
                run(full.concat([how])).then(again => report(page, afterAtOnce(page, again)))));
        });
        const none = !tag;
        const remove = () => modal("Vestrel", el("p", { text: "Do you want to delete the custom tag " + tag.name + "?" }), [
            ["Yes", "primary", () => run(["tag", "delete", tag.name, "--base", st.base]).then(r => {
                if (afterAtOnce(page, r).status !== Status.done) showAlert(page.name, "danger", r.message, r.detail);
            })],
            ["No", "link", () => true]
        ], "tag-delete");
        return el("div", { class: "vs-actions" }, [
            button("Settings...", () => dialog("Settings for " + tag.name, tag), "secondary", { id: listId + "-settings", disabled: none || st.readOnly }),
            button("Add...", () => dialog("Add Custom Tag", null), "secondary", { id: listId + "-add", disabled: st.readOnly }),
            button("Delete", remove, "secondary", { id: listId + "-delete", disabled: none || st.readOnly })
        ]);
    }

    // ---- a modal box: focus kept inside, Escape is the last button.
    function modal(title, content, buttons, id) {
        const root = document.getElementById("modal-root");
        const opener = document.activeElement;
        const close = () => {
            root.replaceChildren();
            document.getElementById("vestrel").removeAttribute("aria-hidden");
            if (opener && document.contains(opener)) opener.focus();
        };
        // an act that takes an argument closes the box itself (or keeps it open)
        const footer = buttons.map(([label, variant, act]) => button(label, () => {
            if (act.length === 1) act(close);
            else { close(); act() }
        }, variant,
                                                                     { id: (id || "modal") + "-" + label.toLowerCase().replace(/ /g, "-") }));
        const box = el("div", {
            class: "pf-c-modal-box pf-m-md", role: "dialog", "aria-modal": "true", "aria-labelledby": "modal-title", id: id || "modal",
            onkeydown: event => {
                if (event.key === "Escape") { event.preventDefault(); close(); buttons[buttons.length - 1][2]() }
                if (event.key !== "Tab") return;
                const focusable = [...box.querySelectorAll("button, [tabindex='0'], input, select")];
                const first = focusable[0];
                const last = focusable[focusable.length - 1];
                if (event.shiftKey && document.activeElement === first) { event.preventDefault(); last.focus() }
                else if (!event.shiftKey && document.activeElement === last) { event.preventDefault(); first.focus() }
            }
        }, [
            el("header", { class: "pf-c-modal-box__header" }, el("h1", { class: "pf-c-modal-box__title", id: "modal-title", text: title })),
            el("div", { class: "pf-c-modal-box__body" }, [el("div", { id: "modal-alerts", class: "vs-alerts", "aria-live": "polite" }), content]),
            el("footer", { class: "pf-c-modal-box__footer" }, footer)
        ]);
        root.replaceChildren(el("div", { class: "pf-c-backdrop" }, el("div", { class: "pf-l-bullseye" }, box)));
        document.getElementById("vestrel").setAttribute("aria-hidden", "true");
        footer[0].focus();
    }

    // ---- start: every page is read at once; the first tab is shown.
    function start() {
        buildTabs();
        select(PAGES[0].name);
        const loads = PAGES.map(load);
        Promise.all(loads).then(() => {
            document.body.setAttribute("data-loaded", "true");
        });
    }

    document.addEventListener("DOMContentLoaded", start);
}());
