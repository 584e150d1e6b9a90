// The Python module _shiftsets: the run as a library call (Framework's
// prepare, find and writeOutputs), its settings read by the command line's
// own reader, and data frames handed to the table reader as table text.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "FrameText.h"
#include "RunTables.h"
#include "app/CommandLine.h"
#include "app/Framework.h"
#include "app/RendererPictures.h"
#include "base/FatalError.h"
#include "parallel/ThreadPool.h"
#include "records/RunRecords.h"

namespace py = pybind11;

namespace {

// The exceptions of the module, made once at import.
PyObject* inputError = nullptr;  // shiftsets.InputError, a ValueError
PyObject* runError = nullptr;    // shiftsets.Error

// A stop asked for with Ctrl-C while the run works without the GIL.
std::atomic<bool> interrupted{false};
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted"; }
};
extern "C" void onInterrupt(int) { interrupted.store(true); }

// SIGINT sets interrupted while it lives (on Python's main thread only,
// where Python itself takes the signal); the earlier handler comes back after.
class InterruptWatch {
public:
    InterruptWatch() {
        interrupted.store(false);
        if (PyGILState_Check() == 0 || !isMainThread()) return;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        watching = sigaction(SIGINT, &action, &earlier) == 0;
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch() {
        if (watching) sigaction(SIGINT, &earlier, nullptr);
    }

private:
    static bool isMainThread() {
        const py::object threading = py::module_::import("threading");
        return threading.attr("current_thread")().is(threading.attr("main_thread")());
    }
    struct sigaction earlier {};
    bool watching = false;
};

// Lines written to it go to Python's sys.stderr whole, one at a time, from
// whatever thread writes them.
class PythonLines : public std::streambuf {
public:
    // Each line has every "from" replaced by its "to" (the paths of the
    // tables in memory by the names of their data frames).
    void setNames(std::vector<std::pair<std::string, std::string>> names) { renames = std::move(names); }
    std::string renamed(std::string text) const {
        for (const auto& [from, to] : renames)
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        return text;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        const std::lock_guard<std::mutex> lock(mutex);
        pending += static_cast<char>(c);
        if (c == '\n') flushLine();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::lock_guard<std::mutex> lock(mutex);
        pending.append(s, static_cast<std::size_t>(n));
        if (pending.find('\n') != std::string::npos) flushLine();
        return n;
    }

private:
    void flushLine() {
        const std::size_t end = pending.rfind('\n') + 1;
        const std::string lines = renamed(pending.substr(0, end));
        pending.erase(0, end);
        const py::gil_scoped_acquire gil;
        try {
            const py::object err = py::module_::import("sys").attr("stderr");
            if (!err.is_none()) {
                err.attr("write")(lines);
                err.attr("flush")();
            }
        } catch (py::error_already_set&) {
            // A log line that cannot be shown is no reason to stop the run.
        }
    }
    std::mutex mutex;
    std::string pending;
    std::vector<std::pair<std::string, std::string>> renames;
};

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// The error of a failed step as Python's: the interrupt as KeyboardInterrupt,
// an input fault as InputError, the memory refusal and an allocation that
// failed as MemoryError, the rest as Error; the message is the command line's.
[[noreturn]] void rethrowAsPython(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (py::error_already_set&) {
        throw;
    } catch (const Interrupted&) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    } catch (const FatalError& error) {
        const std::string message = error.what();
        if (message.rfind("Not enough memory", 0) == 0) raise(PyExc_MemoryError, message);
        raise(error.toStderr() ? runError : inputError, message);
    } catch (const std::bad_alloc&) {
        raise(PyExc_MemoryError, "Out of memory");
    } catch (const std::exception& error) {
        raise(runError, error.what());
    }
}

// Runs step without the GIL, its failure raised as Python's.
template <typename Step>
void withoutGil(Step step) {
    std::exception_ptr failure;
    {
        const py::gil_scoped_release released;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) rethrowAsPython(failure);
}

// A table's text in a file of memory that the run reads by a path (the table
// reader reads paths); closed when it goes.
class MemoryTable {
public:
    explicit MemoryTable(const std::string& text) {
        fd = memfd_create("shiftsets-table", MFD_CLOEXEC);
        if (fd < 0) raise(runError, std::string("Cannot make a table in memory: ") + std::strerror(errno));
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
            if (n < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                raise(runError, std::string("Cannot make a table in memory: ") + std::strerror(errno));
            }
            at += static_cast<std::size_t>(n);
        }
    }
    MemoryTable(const MemoryTable&) = delete;
    MemoryTable& operator=(const MemoryTable&) = delete;
    ~MemoryTable() { ::close(fd); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd = -1;
};

// The columns of a data frame, from Python: (name, kind, array) with kind
// "f" (float64), "i" (int64) or "O" (objects), each array one-dimensional
// and contiguous, of rows values.
std::unique_ptr<MemoryTable> frameTable(const py::list& columns, std::size_t rows, unsigned threads) {
    std::vector<FrameText::Column> parsed;
    std::vector<py::buffer_info> buffers;
    buffers.reserve(columns.size());
    for (const py::handle item : columns) {
        const py::tuple column = item.cast<py::tuple>();
        FrameText::Column c;
        c.name = column[0].cast<std::string>();
        const std::string kind = column[1].cast<std::string>();
        buffers.push_back(column[2].cast<py::buffer>().request());
        const py::buffer_info& buffer = buffers.back();
        if (buffer.ndim != 1 || static_cast<std::size_t>(buffer.shape[0]) != rows ||
            buffer.strides[0] != buffer.itemsize)
            raise(runError, "a column that is no contiguous array of the frame's rows: " + c.name);
        if (kind == "f") {
            c.kind = FrameText::Column::FLOATS;
            c.floats = static_cast<const double*>(buffer.ptr);
        } else if (kind == "i") {
            c.kind = FrameText::Column::INTEGERS;
            c.integers = static_cast<const std::int64_t*>(buffer.ptr);
        } else {
            c.kind = FrameText::Column::OBJECTS;
            c.objects = static_cast<PyObject* const*>(buffer.ptr);
        }
        parsed.push_back(std::move(c));
    }
    const std::string text = FrameText::text(parsed, rows, ThreadPool(threads));
    return std::make_unique<MemoryTable>(text);
}

// A run: its settings as the command line reads them, and the run object.
class Run {
public:
    Run(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> names)
        : log(&lines), framework(log, log) {
        lines.setNames(std::move(names));
        std::vector<std::string> argv{"shiftsets"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) pointers.push_back(arg.data());
        std::ostringstream unused;  // --help and --version are never given here
        try {
            std::optional<RunSettings> read =
                CommandLine::named(static_cast<int>(pointers.size()), pointers.data(), unused);
            if (!read) raise(runError, "no run in the arguments");
            settings = std::move(*read);
            // The records name a table in memory by its data frame, and leave
            // out the output directory that only the command line needs.
            std::vector<std::string> given;
            for (std::size_t a = 0; a < settings.given.size(); ++a) {
                if (settings.given[a] == "-o")
                    ++a;
                else if (settings.given[a] != "--force")
                    given.push_back(lines.renamed(settings.given[a]));
            }
            settings.given = std::move(given);
        } catch (const FatalError& error) {
            // A misuse: its first line, without the usage lines after it.
            std::string message = error.what();
            message = message.substr(0, message.find('\n'));
            raise(inputError, message);
        }
        addPictureDrawer(framework);
    }

    // Reads, checks and clusters without the GIL; Ctrl-C stops it, and
    // progress, where given, is called (with the GIL) as phase, done, total,
    // at most ten times a second.
    void find(const py::object& progress) {
        const InterruptWatch watch;
        std::mutex progressMutex;
        auto last = std::chrono::steady_clock::time_point{};
        framework.setObserver([&](const std::string& label, std::size_t done, std::size_t total) {
            if (interrupted.load()) throw Interrupted();
            if (progress.is_none()) return;
            const std::lock_guard<std::mutex> lock(progressMutex);
            const auto now = std::chrono::steady_clock::now();
            if (done < total && now - last < std::chrono::milliseconds(100)) return;
            last = now;
            const py::gil_scoped_acquire gil;
            progress(label, done, total);
        });
        // The observer reads this call's locals: it goes with them, also when the run fails.
        struct Unset {
            Framework& framework;
            ~Unset() { framework.setObserver(nullptr); }
        } unset{framework};
        const auto start = std::chrono::steady_clock::now();
        withoutGil([&] {
            framework.prepare(settings);
            if (interrupted.load()) throw Interrupted();
            framework.find(settings);
        });
        foundSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        RunInputs& inputs = settings.inputs;
        inputs.assignmentsTable = lines.renamed(inputs.assignmentsTable);
        inputs.marksTable = lines.renamed(inputs.marksTable);
        if (interrupted.load()) rethrowAsPython(std::make_exception_ptr(Interrupted()));
    }

    // Writes the named form's outputs into dir, put in place together.
    void write(const std::string& dir, bool force, bool report, const std::string& pictures) {
        RunSettings into = settings;
        into.outputDir = dir;
        into.force = force;
        into.report = report && into.extraOutputs;
        into.pictures = pictures;
        withoutGil([&] { framework.writeInto(into); });
    }

    std::string summaryLine() const { return framework.records(settings).summaryLine(0.0); }

    // The results for other tools, from the run's records (RunTables).
    py::object table(const std::string& name) const {
        const RunRecords records = framework.records(settings);
        if (name == "clusters") return RunTables::clusters(records);
        if (name == "thresholds") return RunTables::thresholds(framework.getThresholds());
        if (name == "left_out") return RunTables::leftOut(framework.getData());
        if (name == "gene_sets") return RunTables::geneSets(records);
        if (name == "trees") return RunTables::trees(records);
        if (name == "gene_set_tree") return py::str(RunTables::geneSetTree(records));
        if (name == "means") return RunTables::means(framework);
        if (name == "summary") {
            const Framework::StageTimes times = framework.getStageTimes();
            return py::str(RunTables::summary(
                records, {times.reading, times.clustering, times.ordering, times.writing, foundSeconds}));
        }
        raise(runError, "no such table: " + name);
    }

private:
    RunSettings settings;
    PythonLines lines;
    std::ostream log;
    Framework framework;
    double foundSeconds = 0.0;  // of prepare and find
};

}  // namespace

PYBIND11_MODULE(_shiftsets, m) {
    m.doc() = "The run of shiftsets as a library call; use the package shiftsets.";
    inputError = PyErr_NewException("shiftsets.InputError", PyExc_ValueError, nullptr);
    runError = PyErr_NewException("shiftsets.Error", PyExc_Exception, nullptr);
    m.add_object("InputError", py::handle(inputError));
    m.add_object("Error", py::handle(runError));
    py::class_<MemoryTable>(m, "MemoryTable").def_property_readonly("path", &MemoryTable::path);
    m.def("frame_table", &frameTable, py::arg("columns"), py::arg("rows"), py::arg("threads"));
    py::class_<Run>(m, "Run")
        .def(py::init<const std::vector<std::string>&, std::vector<std::pair<std::string, std::string>>>(),
             py::arg("args"), py::arg("names"))
        .def("find", &Run::find, py::arg("progress"))
        .def("write", &Run::write, py::arg("dir"), py::arg("force"), py::arg("report"), py::arg("pictures"))
        .def("summary_line", &Run::summaryLine)
        .def("table", &Run::table, py::arg("name"));
    m.attr("version") = CommandLine::versionLine();
}
