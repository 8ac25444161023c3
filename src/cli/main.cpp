// Program entry point; the driver itself lives in the core library so tests can reach it.
int ombrask_main(int argc, char* argv[]);

int main(int argc, char* argv[]) { return ombrask_main(argc, argv); }
