#!/usr/bin/env bash
# Plants one forbidden include of each kind, and each refused way of writing code, in a small
# source tree and checks that the layer check refuses each one, and passes the same tree without it.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

reset_tree() {
  rm -rf "$tree/src"
  mkdir -p "$tree/src/workspace" "$tree/src/writing" "$tree/src/editors/ui" "$tree/src/app/ui" \
           "$tree/src/pages" "$tree/src/design/theme" "$tree/src/library/ui" "$tree/src/providers" \
           "$tree/src/platform/video" "$tree/src/agents" "$tree/src/research/ui" "$tree/src/newsletters/ui" \
           "$tree/src/records" "$tree/src/views"
  printf '#pragma once\n#include "platform/http/HttpClient.h"\n' > "$tree/src/workspace/Workspace.h"
  printf '#pragma once\n#include "workspace/Workspace.h"\n#include "providers/ContentStudio.h"\n' > "$tree/src/writing/Compose.h"
  printf '#pragma once\n#include "workspace/Workspace.h"\n' > "$tree/src/providers/ContentStudio.h"
  printf '#include "editors/ui/Page.h"\n#include "pages/PageFrame.h"\n#include "writing/Compose.h"\n' > "$tree/src/editors/ui/Page.cpp"
  printf '#pragma once\n#include "design/theme/Palette.h"\n' > "$tree/src/pages/PageFrame.h"
  printf '#pragma once\n#include "platform/preferences/Preferences.h"\n' > "$tree/src/design/theme/Palette.h"
  printf '#pragma once\n#include "platform/http/HttpClient.h"\n' > "$tree/src/platform/video/VideoProbe.h"
  printf 'Task<void> f()\n{\n    const bool ok = co_await g();\n    if (ok) {}\n}\n' > "$tree/src/writing/Compose.cpp"
}

failures=0
expect() { # expect <pass|fail> <what> <file> <line to add>
  reset_tree
  [ -n "$3" ] && printf '%s\n' "$4" >> "$tree/src/$3"
  if "$check" "$tree/src" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAILED: $2: the check gave $got, expected $1" >&2
    failures=$((failures + 1))
  fi
}

expect pass "the clean tree" "" ""
expect pass "a feature reading video metadata" writing/Compose.h '#include "platform/video/VideoProbe.h"'
expect fail "the video reader including the store" platform/video/VideoProbe.h '#include "workspace/Workspace.h"'
expect fail "the video reader including a feature" platform/video/VideoProbe.h '#include "media/WorkspaceMedia.h"'
expect fail "the store including a feature" workspace/Workspace.h '#include "writing/Compose.h"'
expect fail "a feature including a feature above it" providers/ContentStudio.h '#include "writing/Compose.h"'
expect fail "feature logic including a view" writing/Compose.h '#include "editors/ui/Page.h"'
expect fail "a feature page including the window" editors/ui/Page.cpp '#include "app/ui/WorkspaceWindow.h"'
expect fail "a feature page including the program's services" editors/ui/Page.cpp '#include "app/AppServices.h"'
expect fail "a feature including the program's services" writing/Compose.h '#include <app/AppServices.h>'
expect pass "the window including the program's services" app/ui/Window.cpp '#include "app/AppServices.h"'
expect fail "a feature page including another feature's page" editors/ui/Page.cpp '#include "library/ui/PostPreview.h"'
# What several features share sits below all of them: the agent server reaches no editor, a page
# reads the agent connection's status from providers, not the agent server, a page that schedules
# or sends reads its record back from the shared record operations, not the schedule, and the
# shared operations and views include no feature.
expect fail "the agent server including the editors" agents/AgentTools.cpp '#include "editors/PlanOperations.h"'
expect fail "a page including the agent server" research/ui/ResearchPage.cpp '#include "agents/AgentServer.h"'
expect pass "a page reading the agent connection's status" research/ui/ResearchPage.cpp '#include "providers/AgentStatus.h"'
expect fail "the newsletter page including the schedule" newsletters/ui/SendPage.cpp '#include "scheduling/ScheduleListing.h"'
expect pass "the newsletter page reading its record back" newsletters/ui/SendPage.cpp '#include "records/WrittenRecords.h"'
expect fail "the library's page including the editors' widget" library/ui/Panes.cpp '#include "editors/ui/PostInlineEditor.h"'
expect fail "the shared record operations including a feature" records/PlanOperations.cpp '#include "providers/ContentStudio.h"'
expect fail "a shared view including the editors" views/MediaFileChooser.cpp '#include "editors/MediaFolder.h"'
expect pass "a shared view over the shared record operations" views/MediaFileChooser.cpp '#include "records/MediaFolder.h"'
expect fail "the page kit including a feature" pages/PageFrame.h '#include "writing/Compose.h"'
expect fail "the design including the store" design/theme/Palette.h '#include "workspace/Workspace.h"'
expect fail "an angle-bracket include of a project folder" workspace/Workspace.h '#include <writing/Compose.h>'
expect fail "co_await in an if condition" writing/Compose.cpp 'void h() { if (co_await g()) {} }'
expect fail "co_await in a while condition over two lines" writing/Compose.cpp $'void h() { while (ready &&\n       co_await g()) {} }'
expect fail "co_await in a switch condition" writing/Compose.cpp 'void h() { switch (co_await g()) {} }'
# A lambda copying what it captures is refused in a statement holding a co_await, on either side of
# it and over lines too; one capturing by reference, or named in a statement of its own (inside a
# coroutine lambda's body too), passes, as do a subscript, an attribute and a mention in a comment
# or a string.
expect fail "a lambda copying its capture inside co_await" writing/Compose.cpp 'Task<void> h() { co_await run([copy] { use(copy); }); }'
expect fail "a coroutine lambda copying a capture, over two lines" writing/Compose.cpp $'Task<void> h() { co_await guarded(\n    [this, shared](int) -> Task<void> { co_return; }); }'
expect fail "a lambda copying by default inside co_await" writing/Compose.cpp 'Task<void> h() { co_await run([=] { use(copy); }); }'
expect pass "a lambda capturing by reference inside co_await" writing/Compose.cpp 'Task<void> h() { co_await run([this, &flag] { use(flag); }); }'
expect pass "a copying lambda named before the co_await" writing/Compose.cpp $'Task<void> h() {\n    const auto body = [copy] { use(copy); };\n    co_await run(body); }'
expect pass "a subscript called inside co_await" writing/Compose.cpp 'Task<void> h() { co_await steps[next](value); }'
expect pass "a comment naming the rule" writing/Compose.cpp $'// Named before the co_await: a lambda such as\nauto l = [copy](int) { return copy; };'
expect fail "a copying lambda left of the co_await" writing/Compose.cpp 'Task<void> h() { const int r = consume([copy] {}, co_await value()); }'
expect fail "a copying lambda in a braced argument" writing/Compose.cpp 'Task<void> h() { co_await run({.done = [copy](int) {}}); }'
expect fail "an init-capture with a subscript" writing/Compose.cpp 'Task<void> h() { co_await run([first = list[0]] {}); }'
expect fail "a template lambda" writing/Compose.cpp 'Task<void> h() { co_await run([copy]<typename T>(T) {}); }'
expect pass "a named lambda in a coroutine lambda inside co_await" writing/Compose.cpp $'Task<void> h() {\n    co_await answering([&]() -> Task<int> {\n        const auto f = [request](int) { return request; };\n        co_return f(1);\n    });\n}'
expect pass "an attribute inside co_await" writing/Compose.cpp 'Task<void> h() { [[maybe_unused]] const int r = co_await value(); }'
expect pass "brackets in a string inside co_await" writing/Compose.cpp 'Task<void> h() { co_await log("[copy](x) {"); }'
# A platform or format word compared as text is refused outside src/model, and allowed inside it.
expect fail "a format word compared as text" writing/Compose.cpp 'bool v(const QString& f) { return f == QLatin1String("video"); }'
expect fail "a platform word compared as text, literal first" writing/Compose.cpp 'bool x(const QString& p) { return QStringLiteral("x") != p; }'
expect fail "a format word compared as a UTF-16 literal" writing/Compose.cpp 'bool t(const QString& f) { return f == u"thread"; }'
expect fail "a format word in compare()" writing/Compose.cpp 'int c(const QString& f) { return f.compare(QLatin1String("followup")); }'
expect pass "a format word that is no comparison" writing/Compose.cpp 'QString v() { return QStringLiteral("video"); }'
expect pass "a longer word that merely begins like one" writing/Compose.cpp 'bool v(const QString& f) { return f == QLatin1String("videos"); }'
reset_tree; mkdir -p "$tree/src/model"
printf '#pragma once\ninline bool v(const QString& f) { return f == QLatin1String("video"); }\n' > "$tree/src/model/PostFormat.h"
if ! "$check" "$tree/src" >/dev/null 2>&1; then
  echo "FAILED: the format table in src/model may compare its own words" >&2
  failures=$((failures + 1))
fi
# An include of app/ from outside src/app/ is refused by its own rule, whatever the graph allows.
reset_tree; printf '#include "app/AppServices.h"\n' >> "$tree/src/editors/ui/Page.cpp"
said=$("$check" "$tree/src" 2>&1 || true)
if ! grep -qF 'editors/ui/Page.cpp:4 includes "app/AppServices.h": only files in src/app/ may include app/' <<<"$said"; then
  echo "FAILED: a feature page including app/AppServices.h was not refused as an include of app/" >&2
  failures=$((failures + 1))
fi
reset_tree; mkdir -p "$tree/src/elsewhere"; printf '#pragma once\n' > "$tree/src/elsewhere/X.h"
if "$check" "$tree/src" >/dev/null 2>&1; then echo "FAILED: a file in no known layer passed" >&2; failures=$((failures + 1)); fi

if [ $failures -ne 0 ]; then exit 1; fi
echo "check-layers refuses every planted include"
