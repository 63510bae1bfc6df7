# Prints every record of a DBF file as dbfread sees it: one JSON list per record, deleted
# records included and marked. Used by the interoperability test.
import json
import sys

from dbfread import DBF

table = DBF(sys.argv[1], encoding="cp1252", load=True)
rows = []
for deleted, records in ((False, table.records), (True, table.deleted)):
    for record in records:
        values = []
        for value in record.values():
            values.append(value.isoformat() if hasattr(value, "isoformat") else value)
        rows.append({"deleted": deleted, "values": values})
print(json.dumps({"fields": [f"{f.name} {f.type} {f.length} {f.decimal_count}" for f in table.fields],
                  "rows": rows}, ensure_ascii=False))
