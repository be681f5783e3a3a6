#pragma once

// The one table of names and how both programs' messages show them on a terminal: the quoting's
// own test pastes every form back into bash, zsh and dash under two locales, and each program's
// test finds the form in what it prints.

#include <QByteArray>
#include <QString>
#include <QTest>

namespace TestSupport {

// Adds the columns name (an argument's bytes) and quoted (as a message shows it), a row a case.
inline void addQuotedNameRows()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("quoted");
    const auto row = [](const char* what, const QByteArray& name, const char* quoted) {
        QTest::newRow(what) << name << QString::fromUtf8(quoted);
    };
    row("plain", "report.odt", "'report.odt'");
    row("space", "a b.vx", "'a b.vx'");
    row("Cyrillic", "Отчёт за март", "'Отчёт за март'");
    row("empty", "", "''");
    row("apostrophe", "it's", R"('it'\''s')");
    row("lone apostrophe", "'", R"(''\''')");
    row("history expansion", "a!!b!$", "'a!!b!$'");
    row("history expansion among escapes", "\x1b!!", R"($'\e!!')");
    row("home folder", "~root/x", "'~root/x'");
    row("backslash, dollar and backquote", "a\\b $HOME `x`", R"('a\b $HOME `x`')");
    row("terminal title", "no\x1b]0;x\x07pe", R"($'no\e]0;x\ape')");
    row("line end, tab and CR", "a\nb\tc\r", R"($'a\nb\tc\r')");
    row("control, apostrophe and backslash", "a\x1b'\\", R"($'a\e\'\\')");
    row("delete", "\x7f", R"($'\x7f')");
    // An escape takes no more digits than it writes.
    row("delete before hex digits", QByteArray("\x7f") + "ab", R"($'\x7fab')");
    // Characters that do not print go byte by byte: a shell reads \u escapes by its locale.
    row("C1 control before digits", QByteArray("\xc2\x9b") + "12", R"($'\xc2\x9b12')");
    row("direction override", "\xe2\x80\xaetxt.exe", R"($'\xe2\x80\xaetxt.exe')");
    row("isolate", "a\xe2\x81\xa6z", R"($'a\xe2\x81\xa6z')");
    row("zero-width space", "a\xe2\x80\x8bz", R"($'a\xe2\x80\x8bz')");
    row("line separator", "\xe2\x80\xa8", R"($'\xe2\x80\xa8')");
    row("unassigned code point", "\xcd\xb8", R"($'\xcd\xb8')");
    row("format character beyond the first plane", "\xf3\xa0\x80\x81", R"($'\xf3\xa0\x80\x81')");
    row("filler that shows as nothing", "a\xe3\x85\xa4z", R"($'a\xe3\x85\xa4z')");
    // zsh's line editor takes U+E000 to U+E0FF for raw bytes.
    row("private use", "a\xee\x81\x81z", R"($'a\xee\x81\x81z')");
    row("beyond the first plane", "\xf0\x9f\x94\x92", "'🔒'");
    row("not UTF-8", QByteArray("a\xff\xfe") + "b", R"($'a\xff\xfeb')");
    row("cut character", "\xc3\xa9\xc3", R"($'é\xc3')");
    row("encoded surrogate", "\xed\xa0\x80", R"($'\xed\xa0\x80')");
    row("overlong encoding", "\xc0\xaf", R"($'\xc0\xaf')");
}

} // namespace TestSupport
