#pragma once

class CorvelloApp;

// The system asks the program to end with SIGTERM (the session ends, the machine shuts down,
// a task manager ends it), SIGINT (Ctrl+C in the terminal that started it) or SIGHUP (that
// terminal closes, or the remote shell it ran in ends). Nobody may be at the screen to answer
// a question then, and the system ends the program for good a little later: the program
// writes its recovery and ends without asking, as the system asked. A package write under way
// is left unfinished; the next start clears what it left and says so.
namespace TerminationSignals {

// Notes the three signals from now on; one that comes before the event loop runs is answered
// once it does.
void note();

// From here on, a noted signal ends `corvello` from its event loop, without a question.
void endOnSignal(CorvelloApp& corvello);

// The system's own answer again: a signal ends the process at once (once the event loop has
// ended, nothing reads the noted signals any more).
void restoreDefaults();

} // namespace TerminationSignals
