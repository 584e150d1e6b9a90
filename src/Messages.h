#ifndef MESSAGES_H
#define MESSAGES_H

// Message lines that more than one place prints, written once.
namespace Messages {

// No gene set to summarise, or a clustering asked for its root without leaves.
inline constexpr const char* noNodes = "No nodes you fool!!";

}  // namespace Messages

#endif
