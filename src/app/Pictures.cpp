/*
 * Hands the drawer two heatmap tables in turn, each with its tree file if trees were written, and
 * skips a table without rows. Drawing happens inside OutputDirectory::writeWith, which supplies
 * the path to draw to, while tables and trees are found through pathOf.
 */
#include "app/Pictures.h"

#include <filesystem>

#include "output/OutputNames.h"

void Pictures::draw(const Drawer& drawer, const std::string& format, Rows rows, OutputDirectory& outdir,
                    std::ostream& progress) {
    // The gene sets' means in the colours of the regions' values, as make demo draws them.
    struct Picture {
        std::string table, tree;
        bool rows, scalesOfAllAssign;
    };
    const Picture pictures[] = {{OutputNames::pictureTables()[0], OutputNames::clusterTrees, rows.clusters, false},
                                {OutputNames::pictureTables()[1], OutputNames::geneSetTrees, rows.geneSets, true}};
    for (const Picture& picture : pictures) {
        const std::string name = picture.table + "." + format;
        if (!picture.rows) {
            progress << "Nothing to draw in " << picture.table << ".txt: no " << name << std::endl;
            continue;
        }
        std::vector<std::string> trees;
        // With no trees written the list stays empty and the drawer gets the table alone.
        if (rows.trees) trees.push_back(outdir.pathOf(picture.tree));
        const std::string table = outdir.pathOf(picture.table + ".txt");
        // The drawer wants the directory that holds all_assign, not the file, hence parent_path().
        const std::string scalesFrom =
            picture.scalesOfAllAssign
                ? std::filesystem::path(outdir.pathOf(OutputNames::assignTable)).parent_path().string()
                : "";
        outdir.writeWith(name, [&](const std::string& path) { drawer(table, trees, path, picture.table, scalesFrom); });
    }
}
