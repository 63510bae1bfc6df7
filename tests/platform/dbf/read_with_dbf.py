# Prints every record of a DBF file as python3-dbf sees it: one JSON object per record with its
# values and deletion flag. Used by the interoperability test as a second reader beside dbfread.
import datetime
import json
import sys

import dbf

table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
rows = []
for record in table:
    values = []
    for value in record:
        if isinstance(value, str):
            value = value.rstrip()
        elif isinstance(value, (datetime.date, datetime.datetime)):
            value = value.isoformat()
        elif value is not None and not isinstance(value, (bool, int, float)):
            value = str(value)
        values.append(value)
    rows.append({"deleted": dbf.is_deleted(record), "values": values})
table.close()
print(json.dumps({"rows": rows}, ensure_ascii=False))
