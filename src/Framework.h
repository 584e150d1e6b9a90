#ifndef FRAMEWORK_H
#define FRAMEWORK_H

// The run object: owns every input table and drives the run from the command
// line to the last output file.
class Framework {
public:
    // The entry point: takes the command line, returns the process status.
    static int run(int argc, char** argv);
};

#endif
