"""Stand-ins for the Mantis, Bugzilla and FogBugz bug trackers. The real
trackers cannot be installed here; these are NOT them. Each serves only the
pages, form fields and markers that the report submitters read and check
(a session cookie after login, a project list, a search that lists known
entries, a new-entry form, an update form) and keeps its entries as files
under <record>/<tracker>/<id>/:

  title, description     as submitted (the title carries the count)
  status                 "open" unless a test writes "closed" there
  fields.txt             every field of the last post, "name=value" a line
  attachment.<name>      each attached file, byte for byte

<record>/<tracker>/requests.log has one line per request ("METHOD page").
Logins: user USER, password PASSWORD; the project is PROJECT (category
CATEGORY, people "developer" and "administrator").
"""

import email
import email.policy
import html
import os
import secrets
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler

from web_peers import LoopbackHTTPServer

USER = "reporter"
PASSWORD = "tracker pass"
PROJECT = "Crash Reports"
CATEGORY = "Crashes"


class Store:
    """A tracker's entries, kept as files so that tests read and change them."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        os.makedirs(folder, exist_ok=True)

    def ids(self):
        return sorted(int(name) for name in os.listdir(self.folder) if name.isdigit())

    def read(self, entry, field, default=""):
        try:
            with open(os.path.join(self.folder, str(entry), field), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return default

    def write(self, entry, field, value):
        path = os.path.join(self.folder, str(entry), field)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(value if isinstance(value, bytes) else value.encode("utf-8"))

    def create(self):
        with self.lock:
            entry = max(self.ids(), default=0) + 1
            self.write(entry, "status", "open")
            return entry

    def find(self, text):
        return [entry for entry in self.ids() if text and text in self.read(entry, "title")]

    def closed(self, entry):
        return self.read(entry, "status").strip() == "closed"

    def keep_post(self, entry, fields, files):
        self.write(entry, "fields.txt", "".join(f"{name}={value}\n" for name, value in fields))
        for name, content in files:
            if name:
                self.write(entry, "attachment." + name, content)

    def log(self, line):
        with self.lock, open(os.path.join(self.folder, "requests.log"), "a", encoding="utf-8") as f:
            f.write(line + "\n")


def parse_form(handler, body):
    """(fields as a list of pairs, files as (file name, bytes) pairs)."""
    content_type = handler.headers.get("Content-Type", "")
    if content_type.startswith("multipart/form-data"):
        message = email.message_from_bytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body, policy=email.policy.compat32)
        fields, files = [], []
        for part in message.get_payload():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_param("filename", header="content-disposition")
            content = part.get_payload(decode=True) or b""
            if filename is not None:
                files.append((filename, content))
            else:
                fields.append((name, content.decode("utf-8", "replace")))
        return fields, files
    return urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True), []


def option_list(name, options, selected=None):
    mark = ' selected="selected"'
    items = "".join(
        f'<option value="{value}"{mark if value == selected else ""}>{html.escape(text)}</option>'
        for value, text in options)
    return f'<select name="{name}">{items}</select>'


def hidden(name, value):
    return f'<input type="hidden" name="{name}" value="{html.escape(str(value), quote=True)}"/>'


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        self.dispatch(self.rfile.read(length) if length else b"")

    def dispatch(self, body):
        url = urllib.parse.urlsplit(self.path)
        self.page = url.path.rsplit("/", 1)[-1]
        self.base = url.path[: len(url.path) - len(self.page)]
        self.query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        self.fields, self.files = parse_form(self, body) if self.command == "POST" else ([], [])
        self.form = dict(self.fields)
        self.server.store.log(f"{self.command} {self.page}")
        self.session = None
        for cookie in self.headers.get_all("Cookie", []):
            for pair in cookie.split(";"):
                name, _, value = pair.strip().partition("=")
                if name == "session" and value in self.server.sessions:
                    self.session = self.server.sessions[value]
        self.new_cookie = None
        self.server.tracker.handle(self)

    def login(self):
        token = secrets.token_hex(8)
        self.server.sessions[token] = {}
        self.session = self.server.sessions[token]
        self.new_cookie = token

    def send(self, page, status=200, location=None):
        content = f"<html><body>{page}</body></html>".encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(content)))
        if self.new_cookie:
            self.send_header("Set-Cookie", f"session={self.new_cookie}; path=/")
        if location:
            self.send_header("Location", self.base + location)
        self.end_headers()
        self.wfile.write(content)

    def redirect(self, page):
        self.send("moved", 302, page)


class Mantis:
    def handle(self, r):
        store = r.server.store
        if r.page == "login.php":
            if r.form.get("username") == USER and r.form.get("password") == PASSWORD:
                r.login()
                return r.redirect(r.form.get("return", "my_view_page.php"))
            return r.redirect("login_page.php?error=1")
        if r.session is None:
            return r.send("Please log in: <form action=\"login.php\"></form>")
        if r.page == "login_select_proj_page.php":
            return r.send(option_list("project_id", [("1", "Other"), ("7", PROJECT)]))
        if r.page == "set_project.php":
            r.session["project"] = r.form.get("project_id")
            return r.redirect("my_view_page.php")
        if r.page == "my_view_page.php":
            chosen = [("7", PROJECT)] if r.session.get("project") == "7" else [("1", "Other")]
            return r.send(option_list("project_id", chosen, chosen[0][0]))
        if r.page == "view_all_set.php":
            r.session["search"] = r.form.get("search", "")
            return r.redirect("view_all_bug_page.php")
        if r.page == "view_all_bug_page.php":
            rows = "".join(f'<a href="bug_update_page.php?bug_id={entry}">edit</a>'
                           for entry in store.find(r.session.get("search")))
            return r.send(rows + '<input type="submit" name="reset_query_button" value="Reset"/>')
        if r.page == "bug_report_advanced_page.php":
            return r.send(
                hidden("m_id", 0) + hidden("project_id", 7) + hidden("report_stay", "") +
                option_list("handler_id", [("0", ""), ("2", "developer"), ("1", "administrator")]) +
                option_list("category", [("General", "General"), (CATEGORY, CATEGORY)]) +
                option_list("severity", [("10", "feature"), ("50", "minor"), ("70", "crash")], "50") +
                option_list("priority", [("20", "low"), ("30", "normal")], "30") +
                '<input type="text" name="platform" value="x86"/><input name="file" type="file"/>')
        if r.page == "bug_report.php":
            entry = store.create()
            store.write(entry, "title", r.form.get("summary", ""))
            store.write(entry, "description", r.form.get("description", ""))
            store.keep_post(entry, r.fields, r.files)
            return r.send(f'Submitted <a href="view.php?id={entry}">view</a>')
        if r.page == "bug_update_page.php":
            entry = int(r.query.get("bug_id", "0"))
            status = "90" if store.closed(entry) else "10"
            return r.send(
                hidden("update_mode", 1) +
                f'<input type="text" name="summary" value="{html.escape(store.read(entry, "title"), quote=True)}"/>' +
                option_list("status", [("10", "new"), ("80", "resolved"), ("90", "closed")], status) +
                option_list("category", [(CATEGORY, CATEGORY)], CATEGORY) +
                option_list("severity", [("70", "crash")], "70") +
                option_list("reproducibility", [("10", "always")], "10") +
                option_list("reporter_id", [("3", USER)], "3") +
                option_list("view_state", [("10", "public")], "10") +
                option_list("handler_id", [("2", "developer")], "2") +
                option_list("priority", [("30", "normal")], "30") +
                option_list("resolution", [("10", "open")], "10") +
                f'<textarea name="description">{html.escape(store.read(entry, "description"))}</textarea>'
                '<textarea name="additional_information"></textarea><textarea name="bugnote_text"></textarea>')
        if r.page == "bug_update.php":
            entry = int(r.form.get("bug_id", "0"))
            store.write(entry, "title", r.form.get("summary", ""))
            store.keep_post(entry, r.fields, r.files)
            return r.send(f'Updated <a href="view.php?id={entry}">view</a>')
        return r.send("unknown page", 404)


class Bugzilla:
    def handle(self, r):
        store = r.server.store
        if r.page == "enter_bug.cgi" and r.command == "POST":
            if r.form.get("Bugzilla_login") == USER and r.form.get("Bugzilla_password") == PASSWORD:
                r.login()
                return r.send('<a href="relogin.cgi">Log out</a> Enter a bug')
            return r.send("Invalid username or password")
        if r.session is None:
            return r.send("Log in first")
        if r.page == "buglist.cgi":
            rows = "".join(f'<a href="show_bug.cgi?id={entry}">{entry}</a>'
                           for entry in store.find(r.query.get("content")))
            return r.send(rows + '<a href="query.cgi?format=advanced">Edit search</a>')
        if r.page == "enter_bug.cgi":
            return r.send(
                '<form action="post_bug.cgi" method="post">' + hidden("product", r.query.get("product", "")) +
                "".join(option_list(name, [(value, value)], value) for name, value in [
                    ("version", "1.0"), ("component", CATEGORY), ("rep_platform", "PC"), ("op_sys", "Windows"),
                    ("priority", "P2"), ("bug_severity", "critical"), ("target_milestone", "---")]) +
                hidden("bug_status", "NEW") + hidden("qa_contact", "") + hidden("cc", "") +
                hidden("estimated_time", "0.0") + hidden("deadline", "") + hidden("bug_file_loc", "http://") +
                hidden("keywords", "") + hidden("dependson", "") + hidden("blocked", "") + "</form>")
        if r.page == "post_bug.cgi":
            entry = store.create()
            store.write(entry, "title", r.form.get("short_desc", ""))
            store.write(entry, "description", r.form.get("comment", ""))
            store.keep_post(entry, r.fields, r.files)
            return r.send(f'Bug {entry} has been added <a href="show_bug.cgi?id={entry}">show</a>' +
                          hidden("id", entry))
        if r.page == "attachment.cgi":
            entry = int(r.form.get("bugid", "0") or 0)
            store.keep_post(entry, store_fields(store, entry, r.fields), r.files)
            return r.send(f'Attachment added <a href="attachment.cgi?id=1&amp;bug={entry}">view</a>')
        if r.page == "show_bug.cgi":
            entry = int(r.query.get("id", "0"))
            reopen = '<input type="radio" name="knob" value="reopen"/>' if store.closed(entry) else ""
            return r.send(
                '<form name="changeform">' + hidden("form_name", "process_bug") + hidden("id", entry) +
                hidden("delta_ts", "2024-01-01 00:00:00") + hidden("longdesclength", 1) + hidden("alias", "") +
                f'<input name="short_desc" value="{html.escape(store.read(entry, "title"), quote=True)}"/>' +
                "".join(option_list(name, [(value, value)], value) for name, value in [
                    ("product", PROJECT), ("component", CATEGORY), ("rep_platform", "PC"), ("op_sys", "Windows"),
                    ("version", "1.0"), ("priority", "P2"), ("bug_severity", "critical"),
                    ("target_milestone", "---"), ("resolution", "FIXED")]) +
                "".join(hidden(name, "") for name in ["newcc", "cc", "qa_contact", "bug_file_loc",
                                                       "status_whiteboard", "keywords", "requestee_type-6",
                                                       "dependson", "blocked", "dup_id"]) +
                hidden("assigned_to", "developer") + '<textarea name="comment"></textarea>' + reopen + "</form>")
        if r.page == "process_bug.cgi":
            entry = int(r.form.get("id", "0") or 0)
            store.write(entry, "title", r.form.get("short_desc", ""))
            store.keep_post(entry, r.fields, r.files)
            return r.send(f'Changes submitted <a href="show_bug.cgi?id={entry}">show</a>')
        return r.send("unknown page", 404)


def store_fields(store, entry, fields):
    """The fields of an entry's creation followed by those of a later post."""
    kept = [tuple(line.split("=", 1)) for line in store.read(entry, "fields.txt").splitlines() if "=" in line]
    return kept + list(fields)


class FogBugz:
    def handle(self, r):
        store = r.server.store
        if r.page != "default.asp":
            return r.send("unknown page", 404)
        if r.form.get("pre") == "preLogon":
            store.write("session", "trial-id", r.form.get("ID", "(none)"))
            if r.form.get("sPerson") == USER and r.form.get("sPassword") == PASSWORD:
                r.login()
                return r.send('<a href="default.asp?pre=preLogOff">Log Off</a>')
            return r.send("Incorrect password")
        if r.session is None:
            return r.send("Log on first")
        if r.query.get("pre") == "preSearch":
            rows = "".join(f'<a href="default.asp?pg=pgEditBug&amp;ixBug={entry}">case</a>'
                           for entry in store.find(r.query.get("searchFor")))
            return r.send(rows + '<a href="default.asp?pre=preSearch&amp;searchFor=">search again</a>')
        if r.query.get("command") in ("new", "edit") and r.query.get("pg") == "pgEditBug":
            entry = int(r.query.get("ixBug", "0") or 0)
            notes = '<a href="default.asp?pg=pgEditReleaseNotes">notes</a>' if entry and store.closed(entry) else ""
            return r.send(
                "".join(hidden(name, value) for name, value in [
                    ("command", r.query["command"]), ("dtTimeStamp", "1/1/2024"), ("ixBug", entry),
                    ("ixBugEventLatest", 0), ("ixPersonLastOwner", 0), ("ixDiscussTopic", 0), ("ixScreenshot", 0),
                    ("sOriginalTitle", store.read(entry, "title") if entry else ""), ("sEvent", ""),
                    ("sDueDate", ""), ("sDueTime", ""), ("hrsCurrEstNew", ""), ("hrsElapsedNew", "0")]) +
                (f'<input name="sTitle" value="{html.escape(store.read(entry, "title"), quote=True)}"/>'
                 if entry else "") +
                option_list("ixProject", [("1", "Inbox"), ("4", PROJECT)], "4" if entry else "1") +
                option_list("ixArea", [("1", "Inbox: Misc"), ("9", f"{PROJECT}: {CATEGORY}")], "9" if entry else "1") +
                option_list("ixPersonAssignedTo", [("2", "developer"), ("1", "administrator")], "1") +
                option_list("ixCategory", [("1", "Bug")], "1") + option_list("ixFixFor", [("1", "Undecided")], "1") +
                option_list("ixPriority", [("1", "Must Fix")], "1") +
                ('<input type="submit" name="OK" value="OK"/>' if entry else "") + notes)
        if r.query.get("pre") == "preSubmitBug":
            entry = int(r.form.get("ixBug", "0") or 0)
            if entry == 0:
                entry = store.create()
                store.write(entry, "description", r.form.get("sEvent", ""))
            title = r.form.get("sTitle") or store.read(entry, "title")
            store.write(entry, "title", title)
            store.keep_post(entry, r.fields, r.files)
            return r.send(f'Case {entry} <a href="default.asp?command=resolve&amp;ixBug={entry}">Resolve</a>')
        return r.send("unknown request", 404)


class TrackerStandIn(LoopbackHTTPServer):
    def __init__(self, record, name, tracker):
        super().__init__(Handler)
        self.store = Store(os.path.join(record, name))
        self.tracker = tracker
        self.sessions = {}


def start_all(record):
    return {name: TrackerStandIn(record, name, tracker()).start()
            for name, tracker in (("mantis", Mantis), ("bugzilla", Bugzilla), ("fogbugz", FogBugz))}
