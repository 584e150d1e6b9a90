#ifndef PICTURES_H
#define PICTURES_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "output/OutputDirectory.h"

// --pictures: the run's heatmap tables drawn as pictures with their trees.
namespace Pictures {
// Draws one of the run's heatmap tables as a picture: the table's path, the
// Newick files whose trees go beside its rows, the picture's path (its
// extension names the format), its title, and the directory whose
// all_assign.txt gives the expression scales their ranges (empty: the table's
// own).
using Drawer = std::function<void(const std::string& table, const std::vector<std::string>& trees,
                                  const std::string& picture, const std::string& title, const std::string& scalesFrom)>;

// What the run has to draw: whether its tables have rows, and whether its
// trees were written (the named form's extra outputs).
struct Rows {
    bool clusters = false, geneSets = false, trees = false;
};

// Draws all_assign and ordered_clusterset_means in the format given (the
// pictures' extension), each from its table and trees as this run wrote them,
// before they are put in place, and put in place with them. A table without
// rows is not drawn: a line on progress says so.
void draw(const Drawer& drawer, const std::string& format, Rows rows, OutputDirectory& outdir, std::ostream& progress);
}  // namespace Pictures

#endif
