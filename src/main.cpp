#include <iostream>

#include "FatalError.h"
#include "Framework.h"

int main(int argc, char** argv) {
    try {
        return Framework::run(argc, argv);
    } catch (const FatalError& e) {
        (e.toStderr() ? std::cerr : std::cout) << e.what() << std::endl;
        return e.status();
    }
}
