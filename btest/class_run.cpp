#include "class_run.h"

#include <iostream>

namespace btest {

int run_class(const ClassOptions&, const std::vector<ClassTestFile>&, const std::string&, bool) {
    std::cerr << "btest: --programs is not built yet\n";
    return 2;
}

int merge_main(int, char**) {
    std::cerr << "btest: merge is not built yet\n";
    return 2;
}

}  // namespace btest
