/*
 * Hands the command line straight to kavo::app::run.
 */
#include "app/run.h"

int main(int argc, char** argv) { kavo::app::run(argc, argv); }
