/* A host of the xdb driver: opens a table with its index file and one tag,
   prints the table's fields, walks the tag in key order and seeks one key.

   walk_table TABLE TAG KEY

   The tag is taken to be a character tag; KEY is the start of a key. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "xdb/xdb.h"

/* Host types asked for: text arrives as text whatever the host type says;
   numbers as a double of the value times 100; dates as day numbers. */
#define HOST_TEXT XDB_HOST_TEXT
#define HOST_NUMBER XDB_HOST_DOUBLE_X100

/* The mode that walks a tag in key order, and the seek of the first key at
   or after the one given. */
#define WALK_BY_KEY XDB_MODE_WALK_BY_KEY
#define SEEK_AT_OR_AFTER XDB_SEEK_GREATER_OR_EQUAL

typedef struct Table {
  int32_t table, memo, index, tag;
  uint32_t field_count;
  XdbField **fields;
  FieldBinding *bindings;
  FieldBinding **binding_list;
  uint16_t *empty;
  uint8_t *area;
} Table;

static int Fail(const char *what, StatusCode status) {
  char16_t text[255];
  char narrow[256];
  int i;
  XDBGetMsgFromResource((uint32_t)status, text);
  for (i = 0; i < 255 && text[i] != 0; ++i) narrow[i] = (char)text[i];
  narrow[i] = '\0';
  fprintf(stderr, "walk_table: %s: %s (%d)\n", what, narrow, (int)status);
  return 1;
}

/* Lays out a record area: one slot per field, each 8-byte aligned and
   large enough for the field's delivery. */
static int LayOut(Table *t) {
  uint32_t i, offset = 0;
  t->bindings = calloc(t->field_count, sizeof *t->bindings);
  t->binding_list = calloc(t->field_count, sizeof *t->binding_list);
  t->empty = calloc(t->field_count, sizeof *t->empty);
  if (!t->bindings || !t->binding_list || !t->empty) return 0;
  for (i = 0; i < t->field_count; ++i) {
    uint32_t room = t->fields[i]->width + 1;
    if (room < 8) room = 8;
    t->bindings[i].name = t->fields[i]->name;
    t->bindings[i].hostType = HOST_NUMBER;
    t->bindings[i].offset = (uint16_t)offset;
    t->binding_list[i] = &t->bindings[i];
    offset += (room + 7) / 8 * 8;
  }
  t->area = calloc(offset, 1);
  return t->area != NULL;
}

static void PrintRecord(const Table *t, uint32_t number) {
  uint32_t i;
  printf("%5lu", (unsigned long)number);
  for (i = 0; i < t->field_count; ++i) {
    const uint8_t *slot = t->area + t->bindings[i].offset;
    double value;
    int32_t whole;
    int16_t truth;
    if (t->empty[i]) {
      printf(" |");
      continue;
    }
    switch (t->fields[i]->type) {
      case 'C':
        printf(" | %s", (const char *)slot);
        break;
      case 'N':
      case 'F':
      case 'T':
        memcpy(&value, slot, sizeof value);
        printf(" | %.2f", value / 100.0);
        break;
      case 'D':
        memcpy(&whole, slot, sizeof whole);
        printf(" | day %ld", (long)whole);
        break;
      case 'L':
        memcpy(&truth, slot, sizeof truth);
        printf(" | %s", truth ? "yes" : "no");
        break;
      case 'M':
        memcpy(&whole, slot, sizeof whole);
        printf(" | memo at %ld", (long)whole);
        break;
      default:
        printf(" | -");
        break;
    }
  }
  printf("\n");
}

/* One keyed call: a walking step or a seek. Returns the status; *found
   tells whether a record arrived. */
static StatusCode Keyed(Table *t, int32_t mode, char *key, int16_t restart,
                        uint32_t *number, uint16_t *found) {
  KeyPart part;
  KeyPart *parts[1];
  KeyDescription description;
  uint16_t key_found = 0;
  memset(&part, 0, sizeof part);
  part.hostType = HOST_TEXT;
  part.width = 100;
  part.keyOffset = 0;
  parts[0] = &part;
  description.partCount = 1;
  description.parts = parts;
  *found = 0;
  return XDBReadOrSearchRecordByKey(&t->table, &t->tag, key, 0, mode,
                                    &description, &key_found, t->area,
                                    t->binding_list, t->empty, number, found,
                                    restart);
}

int main(int argc, char **argv) {
  Table t;
  StatusCode status;
  uint32_t record_size = 0, number = 0, i, walked = 0;
  uint16_t found = 0;
  int16_t restart;
  char key[104];
  int result = 0;

  if (argc != 4) {
    fprintf(stderr, "usage: walk_table TABLE TAG KEY\n");
    return 2;
  }
  memset(&t, 0, sizeof t);
  status = XDBInitXbase(0);
  if (status < 0) return Fail("start", status);

  /* The index file is the table's own (TABLE with .mdx for its extension). */
  status = XDBOpenForWriteAndRead(argv[1], NULL, NULL, argv[2], &t.table,
                                  &t.memo, &t.index, &t.tag, -1, 0);
  if (status < 0) {
    result = Fail(argv[1], status);
    goto done;
  }
  status = XDBFetchDataFileInfo(&t.table, &t.field_count, &record_size,
                                &t.fields, 0);
  if (status < 0 || !LayOut(&t)) {
    result = Fail(argv[1], status < 0 ? status : -203);
    goto done;
  }
  printf("%lu fields, record size %lu:\n", (unsigned long)t.field_count,
         (unsigned long)record_size);
  for (i = 0; i < t.field_count; ++i) {
    printf("  %-10s %c %lu\n", t.fields[i]->name, (char)t.fields[i]->type,
           (unsigned long)t.fields[i]->width);
  }

  printf("in the order of tag %s:\n", argv[2]);
  for (restart = 1;; restart = 0) {
    status = Keyed(&t, WALK_BY_KEY, key, restart, &number, &found);
    if (status != 0) break; /* 203: no more keys; 202: the tag is empty */
    if (found) {
      PrintRecord(&t, number);
      ++walked;
    }
  }
  if (status < 0) {
    result = Fail("walk", status);
    goto done;
  }
  printf("%lu records walked\n", (unsigned long)walked);

  strncpy(key, argv[3], 100);
  key[100] = '\0';
  status = Keyed(&t, SEEK_AT_OR_AFTER, key, 0, &number, &found);
  if (status < 0) {
    result = Fail("seek", status);
    goto done;
  }
  if (found) {
    printf("first at or after \"%s\":\n", argv[3]);
    PrintRecord(&t, number);
  } else {
    printf("nothing at or after \"%s\"\n", argv[3]);
  }

done:
  if (t.fields) XDBFreeSavedDataInfo((int32_t)t.field_count, t.fields, 0);
  status = XDBCloseDataFile(&t.table, &t.index, &t.memo, &t.tag, 0);
  if (status < 0 && result == 0) result = Fail("close", status);
  free(t.bindings);
  free(t.binding_list);
  free(t.empty);
  free(t.area);
  XDBTermXbase(0);
  return result;
}
