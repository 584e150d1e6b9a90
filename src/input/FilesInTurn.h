#ifndef FILESINTURN_H
#define FILESINTURN_H

#include <cstddef>
#include <string>

#include "base/FatalError.h"
#include "base/TextInput.h"
#include "parallel/PieceFailures.h"

// Files of one kind read side by side on the run's pool, each a piece of
// failures by its number, are reported in file order as reading them in turn
// would report them.
namespace FilesInTurn {

// After file's lines are printed: the failure of file's piece, where it is the
// least one; otherwise, where the file could not be opened (error: errno of
// the attempt), "Cannot open <kind> <path>: <reason>".
inline void check(PieceFailures& failures, std::size_t file, bool opened, const std::string& kind,
                  const std::string& path, int error) {
    if (failures.first() == file) failures.rethrow();
    if (!opened) throw FatalError("Cannot open " + kind + " " + path + TextInput::reason(error));
}

}  // namespace FilesInTurn

#endif
