// Tables checked against the npm package dbffile, used as an independent
// reader and writer: what xdb writes reads back the same through it, and
// what it writes reads back the same through xdb.
//
// Usage: node dbffile_test.js XDB
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test, after} = require('node:test');

// A missing package fails the run: the interop tests need it installed.
const {DBFFile, DELETED} = require('dbffile');

const xdbPath = process.argv[2];
if (!xdbPath) {
  console.error('usage: node dbffile_test.js XDB');
  process.exit(2);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xdb-dbffile-'));
after(() => fs.rmSync(dir, {recursive: true, force: true}));

function xdb(...args) {
  return execFileSync(xdbPath, args, {stdio: ['ignore', 'pipe', 'pipe']});
}

function xdbJson(table) {
  return JSON.parse(xdb('list', '--format', 'json', table).toString());
}

// Field as xdb creates it, and as dbffile describes it.
const FIELDS = [
  ['NAME:C:20', {name: 'NAME', type: 'C', size: 20}],
  ['AMOUNT:N:10:2', {name: 'AMOUNT', type: 'N', size: 10, decimalPlaces: 2}],
  ['COUNT:N:5', {name: 'COUNT', type: 'N', size: 5, decimalPlaces: 0}],
  ['RATE:F:12:4', {name: 'RATE', type: 'F', size: 12, decimalPlaces: 4}],
  ['HIRED:D', {name: 'HIRED', type: 'D', size: 8}],
  ['ACTIVE:L', {name: 'ACTIVE', type: 'L', size: 1}],
];

// Values as xdb's JSON listing gives them; null is a blank field.
const RECORDS = [
  {NAME: 'Ann Smith', AMOUNT: 12.5, COUNT: 3, RATE: 0.125,
   HIRED: '2024-03-01', ACTIVE: true},
  {NAME: 'Bob, "the" builder', AMOUNT: -3, COUNT: -42, RATE: -1.5,
   HIRED: '1999-12-31', ACTIVE: false},
  {NAME: 'Cy', AMOUNT: null, COUNT: null, RATE: null, HIRED: null,
   ACTIVE: null},
  {NAME: '  leading blanks', AMOUNT: 9999999.99, COUNT: 0,
   RATE: 1234567.1234, HIRED: '2000-02-29', ACTIVE: true},
];
const DELETED_RECORDS = [2, 4];

const MEMOS = ['hello\r\nworld', 'x'.repeat(1500) + '\r\nend',
               'a, "quoted" memo', 'one block less 8 '.repeat(30).slice(0, 504)];

function fromDbffile(record) {
  const values = {};
  for (const [, field] of FIELDS) {
    let value = record[field.name];
    if (value instanceof Date) value = value.toISOString().slice(0, 10);
    if (typeof value === 'string' && field.type === 'C') {
      value = value.replace(/ +$/, '');
    }
    values[field.name] = value;
  }
  return values;
}

test('tables xdb writes read back through dbffile', async () => {
  const table = path.join(dir, 'people.dbf');
  xdb('create', table, ...FIELDS.map(([field]) => field));
  for (const record of RECORDS) {
    const assignments = Object.entries(record)
        .filter(([, value]) => value !== null)
        .map(([name, value]) => `${name}=${value}`);
    xdb('append', table, ...assignments);
  }
  xdb('delete', table, ...DELETED_RECORDS.map(String));

  const dbf = await DBFFile.open(table, {includeDeletedRecords: true});
  assert.equal(dbf.recordCount, RECORDS.length);
  assert.deepEqual(dbf.fields.map((f) => [f.name, f.type, f.size]),
                   FIELDS.map(([, f]) => [f.name, f.type, f.size]));
  const records = await dbf.readRecords();
  assert.deepEqual(records.map(fromDbffile), RECORDS);
  assert.deepEqual(records.map((r, i) => (r[DELETED] ? i + 1 : 0))
                       .filter((n) => n > 0),
                   DELETED_RECORDS);
});

test('version 0x03 tables dbffile writes read back through xdb', async () => {
  const table = path.join(dir, 'node.dbf');
  const dbf = await DBFFile.create(table, FIELDS.map(([, f]) => f),
                                   {fileVersion: 0x03});
  await dbf.appendRecords(RECORDS.map((record) => {
    const row = {...record};
    if (row.HIRED !== null) row.HIRED = new Date(row.HIRED + 'T00:00:00Z');
    return row;
  }));
  assert.equal(fs.readFileSync(table)[0], 0x03);
  const listed = xdbJson(table);
  assert.deepEqual(listed, RECORDS.map((r) => ({...r, _deleted: false})));
});

test('memos xdb writes read back through dbffile', async () => {
  const table = path.join(dir, 'memos.dbf');
  xdb('create', table, 'NAME:C:10', 'NOTES:M');
  const note = path.join(dir, 'note.txt');
  MEMOS.forEach((memo, i) => {
    // Every other memo comes from a file, byte for byte.
    if (i % 2 === 0) {
      xdb('append', table, `NAME=n${i + 1}`, `NOTES=${memo}`);
    } else {
      fs.writeFileSync(note, memo);
      xdb('append', table, `NAME=n${i + 1}`, `NOTES=@${note}`);
    }
  });
  xdb('append', table, 'NAME=none');
  assert.equal(fs.readFileSync(table)[0], 0x8b);

  const dbf = await DBFFile.open(table);
  const records = await dbf.readRecords();
  assert.deepEqual(records.slice(0, MEMOS.length).map((r) => r.NOTES),
                   MEMOS);
  assert.ok(!records[MEMOS.length].NOTES);
  MEMOS.forEach((memo, i) => {
    assert.equal(xdb('memo', table, String(i + 1), 'NOTES').toString(),
                 memo);
  });
});
