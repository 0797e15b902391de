/* An example host that writes through the xdb library: it creates a table
   with a memo field and two tags, fills it through field puts and through a
   whole record image, rewrites one record, deletes another and closes.

   Usage: write_people DIRECTORY   (writes DIRECTORY/people.dbf, .dbt, .mdx) */
#include <stdio.h>
#include <string.h>

#include "xdb/xdb.h"

static int Check(const char *what, StatusCode status) {
  if (status < 0) {
    fprintf(stderr, "write_people: %s failed (%d)\n", what, (int)status);
    return 1;
  }
  return 0;
}

/* The table's fields, as the host describes them. */
static XdbField kName = {"NAME", 'C', 20, 0};
static XdbField kCity = {"CITY", 'C', 12, 0};
static XdbField kSalary = {"SALARY", 'N', 10, 2};
static XdbField kHired = {"HIRED", 'D', 8, 0};
static XdbField kActive = {"ACTIVE", 'L', 1, 0};
static XdbField kNotes = {"NOTES", 'M', 10, 0};

struct Person {
  const char *name;
  const char *city;
  double salary;
  const char *hired; /* YYYYMMDD */
  const char *active;
  const char *notes;
};

static const struct Person kPeople[] = {
    {"Ada Lovelace", "London", 5200.50, "18430101", "T",
     "Wrote the first program."},
    {"Grace Hopper", "Arlington", 6100.00, "19440702", "T",
     "Found a moth in a relay."},
    {"Alan Turing", "Wilmslow", 4800.75, "19360528", "F", ""},
    {"Edsger Dijkstra", "Nuenen", 5500.00, "19590901", "T",
     "Goto considered harmful."},
    {"Donald Knuth", "Stanford", 7000.00, "19680101", "T",
     "Premature optimisation..."},
};

/* Appends one person through field puts and adds the keys of both tags. */
static int AppendPerson(int32_t table, int32_t memo, int32_t *tags,
                        const struct Person *p) {
  uint32_t record = 0;
  if (Check("put NAME", XDBPutFieldData(table, memo, p->name, 'C', 0, NULL,
                                        NULL)) ||
      Check("put CITY", XDBPutFieldData(table, memo, p->city, 'C', 0, "CITY",
                                        NULL)) ||
      Check("put SALARY", XDBPutFieldData(table, memo, &p->salary, 'N', 2,
                                          NULL, NULL)) ||
      Check("put HIRED", XDBPutFieldData(table, memo, p->hired, 'D', 3, NULL,
                                         NULL)) ||
      Check("put ACTIVE", XDBPutFieldData(table, memo, p->active, 'L', 4,
                                          NULL, NULL)) ||
      Check("put NOTES", XDBPutFieldData(table, memo, p->notes, 'M', 5, NULL,
                                         NULL)) ||
      Check("append", XDBInsertRecordAndTagsForZPH(table, NULL, &record, 0,
                                                   tags, 2))) {
    return 1;
  }
  printf("appended record %u: %s\n", (unsigned)record, p->name);
  return 0;
}

/* A record image: the deletion flag, then each field's value in its slot
   (C width + 1 bytes of text, N a double, D 11 bytes of date text, L one
   byte, M the 4-byte memo block number). */
static void Image(unsigned char *image, const char *name, const char *city,
                    double salary, const char *hired, char active,
                    uint32_t notes) {
  size_t at = 0;
  memset(image, 0, 80);
  image[at++] = ' ';
  strcpy((char *)image + at, name);
  at += 21;
  strcpy((char *)image + at, city);
  at += 13;
  memcpy(image + at, &salary, sizeof salary);
  at += 8;
  strcpy((char *)image + at, hired);
  at += 11;
  image[at++] = (unsigned char)active;
  memcpy(image + at, &notes, sizeof notes);
}

int main(int argc, char **argv) {
  char table_name[1024];
  XdbField *fields[] = {&kName, &kCity, &kSalary, &kHired, &kActive, &kNotes};
  XdbField *by_name_fields[] = {&kName};
  XdbField *by_city_fields[] = {&kCity, &kHired};
  TagDef by_name = {"BYNAME", 20, 1, by_name_fields};
  TagDef by_city = {"BYCITY", 20, 2, by_city_fields};
  TagDef *tag_defs[] = {&by_name, &by_city};
  int32_t table = -1, memo = -1, index = -1, tag = -1;
  int32_t tags[2] = {-1, -1};
  unsigned char image[80];
  uint32_t record = 0, notes = 0;
  char memo_name[1024];
  size_t i;
  int failed = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: write_people DIRECTORY\n");
    return 2;
  }
  snprintf(table_name, sizeof table_name, "%s/people.dbf", argv[1]);
  snprintf(memo_name, sizeof memo_name, "%s/people.dbt", argv[1]);

  if (Check("init", XDBInitXbase(0))) return 1;
  if (Check("create", XDBCreateTableNIndex(table_name, 6, fields, NULL, 2,
                                           tag_defs, 1)) ||
      Check("open", XDBOpenForWriteAndRead(table_name, memo_name, NULL,
                                           "BYNAME", &table, &memo, &index,
                                           &tag, -1, 0)) ||
      Check("open tag", XDBOpenTag("BYCITY", index, &tags[1], -1))) {
    XDBTermXbase(0);
    return 1;
  }
  tags[0] = tag;
  printf("created %s with tags BYNAME and BYCITY\n", table_name);

  for (i = 0; i < sizeof kPeople / sizeof kPeople[0] && !failed; ++i) {
    failed = AppendPerson(table, memo, tags, &kPeople[i]);
  }

  /* One more through a whole record image, its memo written first. */
  if (!failed) {
    failed = Check("memo", XDBInsertRecordAndTag(memo, "Wrote the C book.",
                                                 &notes, 1, -1, 0));
  }
  if (!failed) {
    Image(image, "Dennis Ritchie", "Murray Hill", 5800.25, "19670901", 'T',
          notes);
    failed = Check("append image", XDBInsertRecordAndTagsForZPH(
                                       table, image, &record, 0, tags, 2));
    if (!failed) printf("appended record %u: Dennis Ritchie\n", (unsigned)record);
  }

  /* Dennis moves: a field put changes the record just written, and the
     rewrite moves his key in BYCITY. */
  if (!failed) {
    failed = Check("put CITY", XDBPutFieldData(table, memo, "Berkeley Hts",
                                               'C', 0, "CITY", NULL)) ||
             Check("update", XDBUpdateRecord(table, tags[1], NULL, &record,
                                             0));
    if (!failed) {
      printf("rewrote record %u: Dennis Ritchie moved to Berkeley Hts\n",
             (unsigned)record);
    }
  }

  /* Alan's record is deleted and its key leaves BYNAME. */
  if (!failed) {
    record = 3;
    failed = Check("delete", XDBDeleteRecord(&table, &tags[0], "Alan Turing",
                                             &record, 0));
    if (!failed) printf("deleted record 3: Alan Turing\n");
  }

  XDBCloseTag(tags[1]);
  failed |= Check("close", XDBCloseDataFile(&table, &index, &memo, &tag, 0));
  XDBTermXbase(0);
  return failed;
}
