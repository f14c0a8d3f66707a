/*
 * Hands the process arguments to runNorvelle and returns its exit code.
 */
#include "ui/Application.h"

int main(int argc, char **argv)
{
    return runNorvelle(argc, argv);
}
