#pragma once

// A test function run again in a child process under strace, which fails the system calls its
// options name (-e inject=...): the parent makes the files and looks at them afterwards, the
// child runs the step and checks what the program made of the failure. Or run again plainly, as
// a second process of the program beside the parent's (the desktop starts one window process per
// file opened). QtCore and QtTest only.

#include <QString>
#include <QStringList>

namespace TestSupport {

// Whether this process is the child of runInjected() or runInChild().
bool isInjectedRun();
// The child's work folder, which the parent made: absolute, and its current folder.
QString injectedRunFolder();
// Why strace cannot fail calls here (not installed, tracing refused), or empty.
QString injectionRefused();
// Runs the current test function with its current data row in a child under strace with
// straceOptions, in folder, with environment ("NAME=value") added; true when it passed, and
// otherwise its output goes to the test's log. Data tags must hold no ':'.
bool runInjected(const QStringList& straceOptions, const QString& folder,
                 const QStringList& environment = {});
// The same in a child of its own, without a tracer: a second process of the program.
bool runInChild(const QString& folder, const QStringList& environment = {});

} // namespace TestSupport
