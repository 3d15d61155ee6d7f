#!/usr/bin/env python3
"""The tree's layers, checked from every #include and every source path and target a CMakeLists names.

Each rule below is a sentence of the README's tree section, and the self-test shows each one firing.
- The layers run one way: framework/ <- base/ and contracts/ <- modules (modules/*, music/, and the plug-ins' kit
  plugins/kit/) <- programs (core/, settings/, launchers/*, components/*, plugins/* other than the kit).
- base/ uses no contract, except the ones BASE_CONTRACTS names, each with its reason.
- A contract holds declarations only: it uses framework/ and the contracts, its only .cpp files are id files
  (named *Ids.cpp, defining identifiers and no function), and its headers hold no code: no function body and no
  variable with storage (constants and extern declarations are declarations), except the thin inline shells of
  the UI library's dialog and control classes (CONTRACT_SHELLS).
- modules/http/ and modules/markup/ serve the other modules; no other module uses another module's files.
- The plug-ins' kit serves the media plug-ins, the music module and the MCI CD player only.
- No program uses another program's files. The files at the top of components/ are what the components share
  among themselves: only components use them. The language resource libraries (core/lang/) hold the
  resources of the board and of the settings program, and serve both.
- Stand-ins (standins/) use framework/, base/ and the contracts, never a product file; no product file uses a
  stand-in, by include, path or link, except that a product links the import libraries of the two outside
  libraries it binds at load time (IMPORT_LIBRARIES: their stand-ins' targets stand for the real ones).
- A module reaches the main window only through the host interface: it names neither the application's main
  window nor a timer of a window (MAIN_WINDOW_WORDS).
- Every source file, tests' too, includes from the one include root, the top (or names a file beside itself):
  an include that only an include directory into a folder would find, or one that climbs with "..", is a fault.
- No product file uses tests/, by include, path or link.
tests/, bench/, data/, tools/ and cmake/ may use anything else.

Every spelling counts: an include in quotes or in angle brackets, a CMake path from the top's source or binary
folder, from the file's own folder (CMAKE_CURRENT_SOURCE_DIR, CMAKE_CURRENT_BINARY_DIR, CMAKE_CURRENT_LIST_DIR),
written relative to it ("../base/x.cpp"), or through a variable set to such a path (in the file, or cached by
any CMake file).

A CMakeLists uses another area by naming its source or binary folder, or by linking or depending on a target
that another area's CMakeLists defines (which is how a generated header of that area would be reached).

Usage: check_layers.py TOP   (checks the tree; exit 1 with one line per fault)
       check_layers.py --self-test TOP   (first shows on a small made-up tree that each rule fires)
"""
import os
import re
import sys
import tempfile

SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cpp", ".rc", ".rcinc", ".idl")
EXEMPT = ("tests/", "bench/", "data/", "tools/", "cmake/", "build")
# The name, and whether it is in angle brackets (which the compiler does not look for beside the includer).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
CMAKE_PATH = re.compile(r'\$\{(?:CMAKE|PROJECT)_(?:SOURCE|BINARY)_DIR\}/([A-Za-z0-9_./-]+)')
# Paths from the CMake file's own folder: named from it, or written relative to it.
CMAKE_HERE = re.compile(r'\$\{CMAKE_CURRENT_(?:SOURCE|BINARY|LIST)_DIR\}')
CMAKE_RELATIVE_PATH = re.compile(r'(?:^|(?<=[\s("]))((?:\.\./)+[A-Za-z0-9_./-]*)', re.M)
# A variable set to a path of the tree (cached ones serve every CMake file).
CMAKE_SET_PATH = re.compile(r'\bset\(\s*([A-Za-z0-9_]+)\s+"?(\$\{(?:CMAKE|PROJECT)_(?:SOURCE|BINARY)_DIR\}'
                            r'[A-Za-z0-9_./-]*)(?:[^)]*?\b(CACHE)\b)?')
# Commands that define a target (its name is the first argument; daytide_widl's is the third).
CMAKE_DEFINE = re.compile(
    r'\b(?:add_library|add_executable|add_custom_target|daytide_dll|daytide_program|daytide_test|daytide_native)'
    r'\(\s*([A-Za-z0-9_]+)|\bdaytide_widl\(\s*\S+\s+\S+\s+([A-Za-z0-9_]+)')
# Commands whose arguments name targets used: all of them, or those after LIBS (up to the next keyword).
CMAKE_USE_ALL = re.compile(r'\b(?:target_link_libraries|add_dependencies)\(([^)]*)\)')
CMAKE_USE_LIBS = re.compile(r'\bdaytide_(?:dll|program|test)\(([^)]*)\)')
WORD = re.compile(r'[A-Za-z0-9_]+')

# Which layer each kind may use.
ALLOWED = {
    "framework": {"framework"},
    "base": {"framework", "base"},
    "contract": {"framework", "contract"},
    "module": {"framework", "base", "contract", "module"},
    "program": {"framework", "base", "contract", "module", "program", "resources"},
    "resources": {"framework", "base", "contract", "module", "program", "resources"},
    "standin": {"framework", "base", "contract", "standin"},
}
# The contracts that base/ uses, and why.
BASE_CONTRACTS = {
    "contracts/plv": "the theme guard and the help service switch the UI library's themed look for every program",
    "contracts/flash": "the Flash Player check, which the board and the settings program make, asks the control "
    "by its ids",
}
# The modules that serve other modules.
SERVING_MODULES = ("modules/http", "modules/markup")
# Who uses the plug-ins' kit besides the plug-ins.
KIT_USERS = ("music", "components/zelcdaplay")
# The stand-in targets a product may link: the import libraries of the UI control library and the volume library.
IMPORT_LIBRARIES = ("plv", "gainwick")
# What names the application's main window or sets a window's timer, which a module asks of its host instead.
MAIN_WINDOW_WORDS = re.compile(r'\b(AfxGetMainWnd|m_pMainWnd|CFlashManager|SetTimer|KillTimer)\b')
# An id file of a contract: identifiers only.
ID_FILE = re.compile(r'Ids\.cpp$')
FUNCTION_BODY = re.compile(r'\)\s*(?:const\s*)?(?:noexcept\s*)?\{')
# The contracts whose headers may hold code, and why.
CONTRACT_SHELLS = {
    "contracts/plv": "the UI library's dialog and control classes derive from our framework, which each program "
    "links statically: they are thin inline shells over the library's entries",
}
# A known break, let through until it is mended: these headers still give the unused slots of their method
# tables default bodies, which each implementer (plug-ins, stand-ins, tests) would otherwise have to write.
# Only slots named Reserved<n> pass; any other code in them is a fault.
RESERVED_SLOT_BODIES = (
    "contracts/kavcs/KavCsInterfaces.h",
    "contracts/vaultune/Vaultune.h",
    "contracts/zelcdsrc/ZelCdSrc.h",
)


def area(rel):
    """(kind, owner) of a path relative to the top, or None for what is not checked."""
    parts = rel.split("/")
    first = parts[0]
    if rel.startswith(EXEMPT) or len(parts) < 2:
        return None
    if first == "framework":
        return ("framework", "framework")
    if first == "base":
        return ("base", "base")
    if first == "contracts":
        return ("contract", "/".join(parts[:2]))
    if first == "plugins" and parts[1] == "kit":
        return ("module", "plugins/kit")
    if first == "modules":
        return ("module", "/".join(parts[:2]))
    if first == "music":
        return ("module", "music")
    if first == "core" and parts[1] == "lang":
        return ("resources", "core/lang")
    if first == "core":
        return ("program", "core")
    if first == "settings":
        return ("program", "settings")
    if first in ("launchers", "components", "plugins") and len(parts) > 2:
        return ("program", "/".join(parts[:2]))
    if first == "components":
        return ("program", "components")
    if first == "standins":
        return ("standin", "standins")
    return None


def fault(src, dst):
    """Why src may not use dst, or None."""
    a, b = area(src), area(dst)
    if a is not None and a[0] != "standin" and dst.startswith("tests/"):
        return "a product file uses a test file"
    if a is None or b is None:
        return None
    (kind, owner), (target, target_owner) = a, b
    if target == "standin" and kind != "standin":
        return "a product file uses a stand-in"
    if kind == "standin" and target not in ALLOWED["standin"]:
        return "a stand-in uses a product file other than a contract, base/ or framework/"
    if kind == "base" and target == "contract":
        return None if target_owner in BASE_CONTRACTS else "base/ uses a contract that no rule names"
    if target_owner == "plugins/kit" and owner != "plugins/kit":
        if not (owner.startswith("plugins/") or owner in KIT_USERS):
            return "the plug-ins' kit serves the plug-ins, the music module and the MCI CD player only"
        return None
    if kind == "module" and target == "module" and owner != target_owner and target_owner not in SERVING_MODULES:
        return "a module uses another module's files"
    shared = target_owner == "components" and owner.startswith("components")
    if kind in ("program", "resources") and target == "program" and owner != target_owner and not shared:
        return "a program uses another program's files"
    if target not in ALLOWED[kind]:
        return "a %s file uses a %s file (the layers run one way)" % (kind, target)
    return None


def content_faults(rel, text):
    """What a file's own text breaks, beyond what it includes."""
    kind = (area(rel) or ("",))[0]
    out = []
    if kind == "contract" and rel.endswith((".cpp", ".c")):
        if not ID_FILE.search(rel) or FUNCTION_BODY.search(text):
            out.append("%s: a contract holds declarations only (its .cpp files are id files)" % rel)
    if kind == "contract" and rel.endswith((".h", ".hpp")):
        shells = area(rel)[1] in CONTRACT_SHELLS
        for what, name in header_code(text):
            if what == "body" and rel in RESERVED_SLOT_BODIES and re.fullmatch(r'Reserved\d+', name):
                continue
            if what == "variable" or not shells:
                why = "is a variable with storage" if what == "variable" else "has a body"
                out.append("%s: a contract holds declarations only (%s %s)" % (rel, name, why))
    if kind == "module" and rel.endswith(SOURCE_ENDINGS):
        code = re.sub(r'//[^\n]*', '', text)
        for word in sorted(set(MAIN_WINDOW_WORDS.findall(code))):
            out.append("%s names %s: a module reaches the main window only through the host interface" % (rel, word))
    return out


def bare_code(text):
    """The text without comments, preprocessor lines and the contents of string and character literals."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            while i < n and (text[i] != "\n" or text[i - 1] == "\\"):
                i += 1
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


FUNCTION_HEAD = re.compile(r'\)\s*(?:(?:const|noexcept|override|final|volatile|&&?)\s*)*(?::.*)?$', re.S)
FUNCTION_NAME = re.compile(r'(operator\s*[^\s(]+|~?[A-Za-z_][A-Za-z0-9_]*)\s*\(')
DECLARATION_WORDS = re.compile(r'^(?:typedef|using|template|static_assert|friend|struct|class|union|enum|namespace)\b')
LAST_NAME = re.compile(r'([A-Za-z_][A-Za-z0-9_]*)\s*(?:\[[^]]*\]\s*)*$')


def header_code(text):
    """What a header defines beyond declarations: ("body", function) and ("variable", name) pairs."""
    code = bare_code(text)
    found = []
    scopes = ["namespace"]
    statement = ""
    for c in code:
        inside = scopes[-1]
        if c == "{":
            head = " ".join(statement.split())
            if inside in ("body", "init", "enum"):
                scopes.append(inside)
                continue
            if re.search(r'\bnamespace\b', head) or re.fullmatch(r'(?:extern\s*""|EXTERN_C(?:_START)?)', head):
                scopes.append("namespace")
            elif FUNCTION_HEAD.search(head) and not head.endswith("=") and FUNCTION_NAME.search(head):
                found.append(("body", FUNCTION_NAME.search(head).group(1)))
                scopes.append("body")
            elif re.search(r'\benum\b', head):
                scopes.append("enum")
            elif re.search(r'\b(?:struct|class|union)\b', head) and "=" not in head:
                scopes.append("class")
            else:
                scopes.append("init")
            statement = head + " {" if scopes[-1] == "init" and inside == "namespace" else ""
        elif c == "}":
            if len(scopes) > 1:
                scopes.pop()
            closed = inside
            if scopes[-1] == "namespace" and closed == "init":
                statement += "}"
            elif closed in ("class", "enum") and scopes[-1] == "namespace":
                statement = "struct "
            elif scopes[-1] not in ("body", "init", "enum"):
                statement = ""
        elif c == ";":
            if inside == "namespace":
                name = namespace_variable(" ".join(statement.split()))
                if name:
                    found.append(("variable", name))
            if inside in ("namespace", "class"):
                statement = ""
        elif inside in ("namespace", "class") or (inside == "init" and scopes[-2:-1] == ["namespace"]):
            statement += c
    return found


def namespace_variable(statement):
    """The name a namespace-scope statement defines storage for, or None for a declaration."""
    if not statement or DECLARATION_WORDS.match(statement) or re.search(r'\b(?:constexpr|operator)\b', statement):
        return None
    if re.match(r'(?:extern|EXTERN_C)\b', statement) and "=" not in statement and "{" not in statement:
        return None
    head = re.split(r'=|\{', statement, 1)[0].strip()
    if "(" in head:
        return None  # a function's declaration (default arguments and all), or a macro's use
    name = LAST_NAME.search(head)
    return name.group(1) if name else None


def tree_files(top):
    out = []
    for root, dirs, files in os.walk(top):
        rel_root = os.path.relpath(root, top).replace(os.sep, "/")
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel_root == "." and d.startswith("build"))]
        for name in files:
            rel = name if rel_root == "." else rel_root + "/" + name
            out.append(rel)
    return out


def cmake_files(files):
    return [rel for rel in files if rel.endswith("CMakeLists.txt") or rel.endswith(".cmake")]


def cmake_targets(top, files):
    """Target name -> the CMakeLists that defines it."""
    defined = {}
    for rel in cmake_files(files):
        text = open(os.path.join(top, rel), encoding="utf-8", errors="replace").read()
        for first, widl in CMAKE_DEFINE.findall(text):
            defined.setdefault(first or widl, rel)
    return defined


def used_targets(text):
    words = []
    for args in CMAKE_USE_ALL.findall(text):
        words += WORD.findall(args)[1:]
    for args in CMAKE_USE_LIBS.findall(text):
        taking = False
        for word in WORD.findall(args):
            if word.isupper():
                taking = word == "LIBS"
            elif taking:
                words.append(word)
    return words


def check(top):
    files = tree_files(top)
    present = set(files)
    by_name = {}
    for rel in files:
        by_name.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)
    defined = cmake_targets(top, files)
    cached = cached_variables(top, files)
    faults = []
    for rel in files:
        path = os.path.join(top, rel)
        if rel.endswith(SOURCE_ENDINGS) and not rel.startswith("build"):
            text = open(path, encoding="utf-8", errors="replace").read()
            includes = [(quoted or angled, not quoted) for quoted, angled in INCLUDE.findall(text)]
            for name, angled in includes:
                why = root_fault(rel, name, present, by_name, angled)
                if why:
                    faults.append("%s includes %s: %s" % (rel, name, why))
        if area(rel) is None:
            continue
        if rel.endswith(SOURCE_ENDINGS):
            faults += content_faults(rel, text)
            for name, angled in includes:
                targets = resolve(rel, name, present, by_name, angled)
                for dst in targets:
                    why = fault(rel, dst)
                    if why:
                        faults.append("%s includes %s: %s" % (rel, dst, why))
                        break
        elif rel.endswith("CMakeLists.txt") or rel.endswith(".cmake"):
            text = open(path, encoding="utf-8", errors="replace").read()
            for named in cmake_paths(rel, text, cached):
                why = fault(rel, named + ("/x" if named.count("/") < 2 else ""))
                if why:
                    faults.append("%s names %s: %s" % (rel, named, why))
            for name in sorted(set(used_targets(text))):
                home = defined.get(name)
                # An outside library's import library comes from its stand-in's target: linking it binds the real
                # library, not the stand-in's files.
                if not home or name in IMPORT_LIBRARIES:
                    continue
                why = fault(rel, home)
                if why:
                    faults.append("%s links %s of %s: %s" % (rel, name, home, why))
    return faults


def from_top(rel, text):
    """The CMake file's text with its own folder's variables written as paths from the top."""
    folder = os.path.dirname(rel)
    return CMAKE_HERE.sub(lambda m: "${CMAKE_SOURCE_DIR}" + ("/" + folder if folder else ""), text)


def expand(text, variables):
    return re.sub(r'\$\{([A-Za-z0-9_]+)\}', lambda m: variables.get(m.group(1), m.group(0)), text)


def cmake_variables(rel, text, cached, cache_only=False):
    """The path variables a CMake file can use: the cached ones of the tree, then its own (a variable set from
    another one too)."""
    variables = dict(cached)
    text = from_top(rel, text)
    for _ in range(2):
        for name, value, _ in CMAKE_SET_PATH.findall(expand(text, variables)):
            variables[name] = value
    if cache_only:
        return {name: value for name, value, cache in CMAKE_SET_PATH.findall(expand(text, variables)) if cache}
    return variables


def cached_variables(top, files):
    variables = {}
    for rel in cmake_files(files):
        text = open(os.path.join(top, rel), encoding="utf-8", errors="replace").read()
        variables.update(cmake_variables(rel, text, {}, cache_only=True))
    return variables


def cmake_paths(rel, text, cached=None):
    """The tree paths a CMake file names, relative to the top (paths that leave the tree are left out), whether
    written from the top, from its own folder, relative to it or through a variable set to one of them."""
    folder = os.path.dirname(rel)
    text = expand(from_top(rel, text), cmake_variables(rel, text, cached or {}))
    named = list(CMAKE_PATH.findall(text))
    for path in CMAKE_RELATIVE_PATH.findall(text):
        named.append(os.path.join(folder, path))
    out = []
    for path in named:
        path = os.path.normpath(path.rstrip("/")).replace(os.sep, "/")
        if path != "." and not path.startswith("../") and path != "..":
            out.append(path)
    return out


def root_fault(rel, name, present, by_name, angled=False):
    """Why an include is not named from the top or beside its file, or None (generated headers pass)."""
    if ".." in name.split("/"):
        return "it climbs out of its folder (name it from the top)"
    here = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
    if (here in present and not angled) or name in present:
        return None
    if resolve(rel, name, present, by_name, angled):
        return "only an include directory into a folder finds it (name it from the top)"
    return None


def resolve(rel, name, present, by_name, angled=False):
    """The files an include can mean: beside the includer (not for angle brackets), then from the top, else any
    file of that path."""
    here = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
    if here in present and not angled:
        return [here]
    top_rel = os.path.normpath(name).replace(os.sep, "/")
    if top_rel in present:
        return [top_rel]
    suffix = "/" + top_rel
    return [f for f in by_name.get(top_rel.rsplit("/", 1)[-1], []) if ("/" + f).endswith(suffix)]


def self_test():
    cases = {
        "core/Window.cpp": '#include "standins/plv/PlvStandin.h"\n',
        "modules/photo/Element.h": '#include "PlvStandin.h"\n',
        "standins/plv/PlvStandin.h": "\n",
        "standins/musiclibrary/Service.cpp": '#include "music/library/Loader.h"\n#include "base/XmlDoc.h"\n',
        "music/library/Loader.h": "\n",
        "base/XmlDoc.h": "\n",
        "launchers/wakeup/App.cpp": '#include "settings/ThemeGuard.h"\n',
        "settings/ThemeGuard.h": "\n",
        "modules/feeds/Feed.cpp": '#include "core/Window.h"\n',
        "core/Window.h": "\n",
        "standins/kavcs/CMakeLists.txt": "add_library(x ${CMAKE_SOURCE_DIR}/music/library/Ids.cpp)\n",
        "standins/flash/Control.cpp": '#include "contracts/flash/FlashIds.h"\n#include "framework/Wnd.h"\n',
        "contracts/flash/FlashIds.h": "\n",
        "framework/Wnd.h": "\n",
        "tests/core/WindowTest.cpp": '#include "standins/plv/PlvStandin.h"\n',
        "plugins/cd/CdObject.cpp": '#include "components/cdwriter/Writer.h"\n#include "components/CdResults.h"\n'
        '#include "contracts/cdwriter/Writer.h"\n',
        "plugins/cd/CMakeLists.txt": "target_link_libraries(cd_plugin PRIVATE cdwriter_ids cdwriter_contract)\n"
        "target_include_directories(cd_plugin PRIVATE ${CMAKE_BINARY_DIR}/components/cdwriter)\n"
        "add_dependencies(cd_plugin cdwriter_tlb)\n",
        "components/cdwriter/Writer.h": "\n",
        "components/cdwriter/CMakeLists.txt": "daytide_widl(Writer.idl Writer cdwriter_tlb)\n"
        "daytide_dll(cdwriter COM SOURCES Writer.cpp LIBS cd_common cdwriter_contract)\n",
        "components/cddetect/Session.cpp": '#include "components/CdResults.h"\n',
        "components/CdResults.h": "\n",
        "components/CMakeLists.txt": "add_library(cd_common STATIC CdResults.cpp)\nadd_library(cdwriter_ids STATIC)\n"
        "target_include_directories(cd_common PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cdwriter)\n",
        "contracts/cdwriter/Writer.h": "\n",
        "contracts/cdwriter/CMakeLists.txt": "add_library(cdwriter_contract STATIC)\n",
        "tests/core/Beside.cpp": '#include "WindowTest.h"\n#include "../support/Help.h"\n#include "Generated.h"\n',
        "tests/core/WindowTest.h": "\n",
        "tests/support/Help.h": "\n",
        "framework/Wnd.cpp": '#include "Wnd.h"\n#include "Handles.h"\n',
        "framework/sub/Handles.h": "\n",
        "framework/Trace.cpp": '#include "base/RegistryKeys.h"\n',
        "base/RegistryKeys.h": "\n",
        "base/Gate.cpp": '#include "contracts/kavrs/KavRs.h"\n#include "contracts/plv/Plv.h"\n',
        "contracts/kavrs/KavRs.h": '#include "base/XmlDoc.h"\n',
        "contracts/plv/Plv.h": '#include "framework/Wnd.h"\n',
        "contracts/kavrs/KavRsIds.cpp": "const int kOne = 1;\nconst GUID kId = {1, 2, 3, {4}};\n",
        "contracts/plv/PlvDialogs.cpp": '#include "contracts/plv/Plv.h"\n',
        "contracts/flash/FlashIds.cpp": "int Answer() { return 42; }\n",
        "modules/photo/Slide.cpp": '#include "modules/feeds/Feed.h"\n#include "modules/http/Fetch.h"\n'
        '#include "plugins/kit/Media.h"\n// the host sets the SetTimer of its window\n',
        "modules/feeds/Feed.h": "\n",
        "modules/http/Fetch.h": "\n",
        "plugins/kit/Media.h": "\n",
        "music/Player.cpp": '#include "plugins/kit/Media.h"\nvoid Tick(HWND w) { ::SetTimer(w, 1, 10, nullptr); }\n',
        "core/Player.cpp": '#include "plugins/kit/Media.h"\n',
        "plugins/wmafile/Converter.cpp": '#include "plugins/kit/Media.h"\n',
        "core/CMakeLists.txt": "daytide_program(pelday SOURCES Player.cpp LIBS plv kavcs_standin)\n",
        "standins/kavcs/Manager.cpp": '#include "contracts/kavrs/KavRs.h"\n',
        "standins/kavcs/CMakeLists.txt": "add_library(x ${CMAKE_SOURCE_DIR}/music/library/Ids.cpp)\n"
        "daytide_dll(kavcs_standin SOURCES Manager.cpp)\n",
        "standins/plv/CMakeLists.txt": "daytide_dll(plv SOURCES Plv.cpp)\n",
        # Each rule whatever the spelling: an include in angle brackets, CMake paths climbing from the file's own
        # folder or named from it, code in a contract's header, a product file reaching into tests/.
        "framework/Angle.cpp": "#include <base/XmlDoc.h>\n#include <windows.h>\n#include <string>\n",
        "modules/calendar/CMakeLists.txt": "add_library(calendar Month.cpp ../feeds/Feed.h)\n",
        "launchers/screensaver/CMakeLists.txt": "add_executable(scr\n"
        "    ${CMAKE_CURRENT_SOURCE_DIR}/../../settings/ThemeGuard.h)\n",
        "contracts/kavrs/KavRsCalls.h": "extern const IID kIidStatus;\nconstexpr int kBusy = 4;\nint g_calls = 0;\n"
        "struct IStatus : public IUnknown {\n    virtual HRESULT Ask() { return S_OK; }\n};\n",
        "contracts/plv/PlvShell.h": "class PalvoShell : public fw::CDialog {\npublic:\n"
        "    PalvoShell() : CDialog(1, nullptr) {}\n    int Look() const { return 1; }\n    int m_look = 0;\n};\n",
        "base/Probe.cpp": '#include "tests/support/Help.h"\n',
        "music/CMakeLists.txt": "target_sources(music PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Help.cpp)\n",
        "modules/feeds/CMakeLists.txt": 'set(FEEDS_DIR ${CMAKE_CURRENT_SOURCE_DIR} CACHE INTERNAL "")\n',
        "modules/photo/CMakeLists.txt": "target_include_directories(photo PRIVATE ${FEEDS_DIR})\n",
    }
    expected = {
        "core/Window.cpp includes standins/plv/PlvStandin.h: a product file uses a stand-in",
        "modules/photo/Element.h includes standins/plv/PlvStandin.h: a product file uses a stand-in",
        "standins/musiclibrary/Service.cpp includes music/library/Loader.h: a stand-in uses a product file other "
        "than a contract, base/ or framework/",
        "launchers/wakeup/App.cpp includes settings/ThemeGuard.h: a program uses another program's files",
        "modules/feeds/Feed.cpp includes core/Window.h: a module file uses a program file (the layers run one way)",
        "standins/kavcs/CMakeLists.txt names music/library/Ids.cpp: a stand-in uses a product file other than a "
        "contract, base/ or framework/",
        "plugins/cd/CdObject.cpp includes components/cdwriter/Writer.h: a program uses another program's files",
        "plugins/cd/CdObject.cpp includes components/CdResults.h: a program uses another program's files",
        "plugins/cd/CMakeLists.txt names components/cdwriter: a program uses another program's files",
        "plugins/cd/CMakeLists.txt links cdwriter_ids of components/CMakeLists.txt: a program uses another "
        "program's files",
        "plugins/cd/CMakeLists.txt links cdwriter_tlb of components/cdwriter/CMakeLists.txt: a program uses another "
        "program's files",
        "modules/photo/Element.h includes PlvStandin.h: only an include directory into a folder finds it (name it "
        "from the top)",
        "tests/core/Beside.cpp includes ../support/Help.h: it climbs out of its folder (name it from the top)",
        "framework/Wnd.cpp includes Handles.h: only an include directory into a folder finds it (name it from the "
        "top)",
        "framework/Trace.cpp includes base/RegistryKeys.h: a framework file uses a base file (the layers run one way)",
        "base/Gate.cpp includes contracts/kavrs/KavRs.h: base/ uses a contract that no rule names",
        "contracts/kavrs/KavRs.h includes base/XmlDoc.h: a contract file uses a base file (the layers run one way)",
        "contracts/plv/PlvDialogs.cpp: a contract holds declarations only (its .cpp files are id files)",
        "contracts/flash/FlashIds.cpp: a contract holds declarations only (its .cpp files are id files)",
        "modules/photo/Slide.cpp includes modules/feeds/Feed.h: a module uses another module's files",
        "modules/photo/Slide.cpp includes plugins/kit/Media.h: the plug-ins' kit serves the plug-ins, the music "
        "module and the MCI CD player only",
        "core/Player.cpp includes plugins/kit/Media.h: the plug-ins' kit serves the plug-ins, the music module and "
        "the MCI CD player only",
        "music/Player.cpp names SetTimer: a module reaches the main window only through the host interface",
        "core/CMakeLists.txt links kavcs_standin of standins/kavcs/CMakeLists.txt: a product file uses a stand-in",
        "framework/Angle.cpp includes base/XmlDoc.h: a framework file uses a base file (the layers run one way)",
        "modules/calendar/CMakeLists.txt names modules/feeds/Feed.h: a module uses another module's files",
        "launchers/screensaver/CMakeLists.txt names settings/ThemeGuard.h: a program uses another program's files",
        "components/CMakeLists.txt names components/cdwriter: a program uses another program's files",
        "contracts/kavrs/KavRsCalls.h: a contract holds declarations only (g_calls is a variable with storage)",
        "contracts/kavrs/KavRsCalls.h: a contract holds declarations only (Ask has a body)",
        "base/Probe.cpp includes tests/support/Help.h: a product file uses a test file",
        "music/CMakeLists.txt names tests/support/Help.cpp: a product file uses a test file",
        "modules/photo/CMakeLists.txt names modules/feeds: a module uses another module's files",
    }
    with tempfile.TemporaryDirectory() as top:
        for rel, text in cases.items():
            os.makedirs(os.path.dirname(os.path.join(top, rel)), exist_ok=True)
            with open(os.path.join(top, rel), "w") as f:
                f.write(text)
        found = set(check(top))
    if found != expected:
        for line in sorted(expected - found):
            print("self-test: not reported: " + line)
        for line in sorted(found - expected):
            print("self-test: reported wrongly: " + line)
        return False
    return True


def main(argv):
    args = argv[1:]
    if args and args[0] == "--self-test":
        if not self_test():
            return 1
        args = args[1:]
    if len(args) != 1:
        print(__doc__)
        return 2
    faults = check(os.path.abspath(args[0]))
    for line in faults:
        print(line)
    print("%d layering faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
