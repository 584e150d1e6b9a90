#ifndef RENDERERPICTURES_H
#define RENDERERPICTURES_H

#include "app/Framework.h"
#ifdef SHIFTSETS_PICTURES
#include <sstream>
#include <string>
#include <vector>

#include "heatmap/HeatmapCommand.h"
#endif

// --pictures, where the program is built with the renderer (SHIFTSETS_PICTURES
// set on its target): each picture drawn as shiftsets-heatmap draws it from
// the same table and trees. The tool and the Python module both give their
// runs this drawer; without the renderer they give none.
inline void addPictureDrawer([[maybe_unused]] Framework& framework) {
#ifdef SHIFTSETS_PICTURES
    framework.setPictureDrawer([](const std::string& table, const std::vector<std::string>& trees,
                                  const std::string& picture, const std::string& title, const std::string& scalesFrom) {
        std::vector<std::string> args{table, "-o", picture, "--title", title};
        if (!scalesFrom.empty()) args.insert(args.end(), {"--scale", "run", "--run", scalesFrom});
        for (const std::string& tree : trees) args.insert(args.end(), {"--tree", tree});
        std::ostringstream unused;  // the renderer prints only help and version there
        HeatmapCommand::run(args, unused);
    });
#endif
}

#endif
