#pragma once

// The one table of names and how both programs' messages show them on a terminal: the quoting's
// own test pastes every form back into bash and zsh, and each program's test finds the form in
// what it prints.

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
    row("backslash, dollar and backquote", "a\\b $HOME `x`", R"('a\b $HOME `x`')");
    row("terminal title", "no\x1b]0;x\x07pe", R"($'no\e]0;x\ape')");
    row("line end, tab and CR", "a\nb\tc\r", R"($'a\nb\tc\r')");
    row("control, apostrophe and backslash", "a\x1b'\\", R"($'a\e\'\\')");
    row("delete", "\x7f", R"($'\x7f')");
    // An escape takes no more digits than it writes.
    row("delete before hex digits", QByteArray("\x7f") + "ab", R"($'\x7fab')");
    row("C1 control before digits", QByteArray("\xc2\x9b") + "12", R"($'\u009b12')");
    row("direction override", "\xe2\x80\xaetxt.exe", R"($'\u202etxt.exe')");
    row("line separator", "\xe2\x80\xa8", R"($'\u2028')");
    row("unassigned code point", "\xcd\xb8", R"($'\u0378')");
    row("format character beyond the first plane", "\xf3\xa0\x80\x81", R"($'\U000e0001')");
    row("beyond the first plane", "\xf0\x9f\x94\x92", "'🔒'");
    row("not UTF-8", QByteArray("a\xff\xfe") + "b", R"($'a\xff\xfeb')");
    row("cut character", "\xc3\xa9\xc3", R"($'é\xc3')");
    row("encoded surrogate", "\xed\xa0\x80", R"($'\xed\xa0\x80')");
    row("overlong encoding", "\xc0\xaf", R"($'\xc0\xaf')");
}

} // namespace TestSupport
