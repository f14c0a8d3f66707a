// A program with a resident book compiler that ends while the compiler is
// idle: started by tst_typst_resident_compiler.
//
//     typst_resident_child <project root>
//
// Compiles one small page with the program's own typst command, prints the
// compiler's process id and waits until it reads a line: "quit" returns
// from main (the compiler is stopped on the way out); the parent may also
// kill it with SIGKILL instead.

#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "typst/TypstResidentCompiler.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2)
        return 2;
    TypstResidentCompiler compiler;
    TypstRenderRequest request;
    request.projectRoot = arguments[1];
    request.sourceURL = arguments[1] + QStringLiteral("/第1章.typ");
    request.sourceText = QStringLiteral("一页。");
    request.outputURL = arguments[1] + QStringLiteral("/第1章.pdf");
    request.fontPaths = typstFontPaths();
    const auto compiled = compiler.compile(request);
    if (!compiled) {
        std::fprintf(stderr, "%s\n", compiled.error().description.toUtf8().constData());
        return 3;
    }
    std::printf("%lld\n", static_cast<long long>(compiler.processId()));
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
