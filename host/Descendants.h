// The processes that the run starts below dulp: the users' scripts' child
// processes and whatever those start in turn.
//
// The engine ends a script's children with the script, and a stopped user's
// with the stop; a process that left its process group, or a user that
// never ended, escapes that. dulp makes itself the reaper of its orphaned
// descendants, so that every process started below it stays below it, and
// ends all of them at each of its ends: a run's end, the end beside users
// that did not stop, and the second Ctrl-C.
#ifndef DULP_HOST_DESCENDANTS_H
#define DULP_HOST_DESCENDANTS_H

// Makes the process the reaper of its orphaned descendants, and reaps those
// that end (the engine waits only for the children it started). At start.
void AdoptOrphanedDescendants();

// Ends every descendant and its process group (dulp's own group aside):
// SIGTERM, up to a second for them to end, then SIGKILL to every group seen
// and to what is still found, for up to a second more. Returns at once when
// there is none.
void EndDescendants();

#endif  // DULP_HOST_DESCENDANTS_H
