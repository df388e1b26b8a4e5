// zorvial_demo DIR: shows what the engine does, on a database in DIR.
#include "demo.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorvial_demo DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::printf("zorvial demo in %s\n", dir.c_str());
  // The sections run one after another, and the first nonzero answer ends the program with that
  // value as its exit status. If demo_rows answers 1, for example, demo_catalog and the sections
  // below it don't run; rc is scoped to its own if.
  if (int rc = demo_pages(dir + "/pages")) return rc;
  if (int rc = demo_store(dir + "/store")) return rc;
  if (int rc = demo_rows(dir + "/rows")) return rc;
  if (int rc = demo_catalog(dir + "/catalog")) return rc;
  if (int rc = demo_collection(dir + "/collection")) return rc;
  if (int rc = demo_schema(dir + "/schema")) return rc;
  if (int rc = demo_graph(dir + "/graph")) return rc;
  if (int rc = demo_text(dir + "/text")) return rc;
  if (int rc = demo_vector(dir + "/vector")) return rc;
  if (int rc = demo_spatial(dir + "/spatial")) return rc;
  return 0;
}
