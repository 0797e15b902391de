# Copies the independent table files from FROM to TO, writable, the index
# under the name that the driver gives a table's index by default.
file(MAKE_DIRECTORY ${TO})
foreach(pair "PEOPLE.dbf;PEOPLE.dbf" "PEOPLE.dbt;PEOPLE.dbt" "PEOPLE.MDX;PEOPLE.mdx")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(COPY_FILE ${FROM}/${source} ${TO}/${target})
  file(CHMOD ${TO}/${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
