#include "shell/Program.h"

#include <climits>
#include <cstdlib>

namespace orv {

namespace {

// The story's name, as its folder is named: what error reports are titled with.
std::string storyName(const StoryFiles& files) {
    std::string path = files.root();
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) path = real;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() || name == "." || name == "/" ? std::string("Orvane Demo") : name;
}

}  // namespace

Program::Program(Backend& backend, StoryFiles files) : app(backend, std::move(files)) {
    app.Title = storyName(app.files());
    Orvane_Demo = std::make_unique<TOrvane_Demo>(app);
    Form2 = std::make_unique<TForm2>(app);
    Orvane_Demo->Form2 = Form2.get();
}

Program::~Program() {
    // The text window holds controls the main window owns; they go with their owner first.
    Orvane_Demo.reset();
    Form2.reset();
}

}  // namespace orv
