#pragma once
// A needle plan written as one letter a command (S stitch, J jump, T trim, C colour change,
// E end), so that a case states its plan and its expected result as "SSJTSE".
#include <QList>
#include <string>

#include "Model/Models.h"

namespace CommandLetters {

inline StitchCommand commandOf(char c)
{
    switch (c) {
    case 'S': return StitchCommand::stitch;
    case 'J': return StitchCommand::jump;
    case 'T': return StitchCommand::trim;
    case 'C': return StitchCommand::color;
    default: return StitchCommand::end;
    }
}

inline char letterOf(StitchCommand c) { return "SJTCE"[int(c)]; }

// Any list of commands: a QList or a StitchList.
template <typename Plan>
std::string letters(const Plan& plan)
{
    std::string s;
    for (const StitchPoint& p : plan)
        s += letterOf(p.command);
    return s;
}

} // namespace CommandLetters
