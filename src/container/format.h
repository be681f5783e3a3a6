#pragma once

#include <QtGlobal>

#include <exception>
#include <stdexcept>

namespace Vexlock {

// An archive is its members, each followed by the separator "|end|". Nothing else is stored.
// The writer names the separator bytes X1..X5 and writes them from X5 down to X1.
constexpr char X1 = 0x7C;
constexpr char X2 = 0x64;
constexpr char X3 = 0x6E;
constexpr char X4 = 0x65;
constexpr char X5 = 0x7C;
constexpr int SeparatorSize = 5;
// In file order.
constexpr char Separator[SeparatorSize] = {X5, X4, X3, X2, X1};

// The bytes of the member between the separators ending at start and at end (the number of
// archive bytes up to and including each one's last byte; 0 for the archive's start).
constexpr qint64 memberLength(qint64 start, qint64 end)
{
    return end - start - SeparatorSize;
}
// The shortest member: two separators that share a '|' ("|end|end|") end four bytes apart. A
// reader takes none of its bytes, yet passes over five after it as after any other member, so
// every such member puts the members after it one byte further on.
constexpr qint64 OverlappedMemberLength = memberLength(0, SeparatorSize - 1);
static_assert(OverlappedMemberLength == -1);

// Why a member cannot go into the archive under its key. It words nothing; each front end words it.
enum class MemberProblem
{
    HoldsSeparator, // its encoded bytes read as a separator: a reader would split it
    MovesSeparator, // its last encoded bytes and the separator after them read as a separator
                    // that ends early: a reader would cut it short
};

// A member whose encoded bytes would make a reader see a separator where none was written.
class ArchiveMemberError : public std::exception
{
public:
    explicit ArchiveMemberError(MemberProblem problem) : m_problem(problem) {}
    MemberProblem problem() const { return m_problem; }
    // For debugging only: English and unworded.
    const char* what() const noexcept override
    {
        return m_problem == MemberProblem::HoldsSeparator
                   ? "the member's encoded bytes hold a separator"
                   : "the member's last encoded bytes move its separator";
    }

private:
    MemberProblem m_problem;
};

// An archive with more separators than the boundary table can hold: its members past the
// table cannot be restored from it.
class TooManyMembersError : public std::runtime_error
{
public:
    TooManyMembersError() : std::runtime_error("the archive has more members than a reader holds")
    {
    }
};

} // namespace Vexlock
