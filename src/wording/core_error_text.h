#pragma once

#include <QString>

#include <functional>

namespace Vexlock {

class FileError;
class PasswordRecordError;

// The languages the core's errors are worded in: the windows speak Russian whatever the locale,
// the command line the user's language.
enum class Language
{
    English,
    Russian,
};

// The one wording of the core's errors, which words nothing itself: English source texts and
// their Russian translation, each a whole sentence with its arguments.
namespace CoreErrorText {

// What failed, about the file as the caller shows it («report.odt», "standard output"; empty
// when the error names no file), and why.
QString describe(const FileError& e, const QString& shownName, Language language);
// The same for the password record, shown as the caller shows its path; a file the error is
// about is shown by showName, when given, else quoted.
QString describe(const PasswordRecordError& e, const QString& shownPath, Language language,
                 const std::function<QString(const QString&)>& showName = {});
// The reason an errno gives: the common ones in the program's own words, the rest as the
// system words them.
QString reason(int error, Language language);
// A file's name in quotes, a NUL shown as \0.
QString quoted(const QString& name, Language language);

} // namespace CoreErrorText

} // namespace Vexlock
