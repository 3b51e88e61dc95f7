// Prints "valid" or "invalid" for each instance file against the schema file, with ajv's
// draft 2020-12 validator: the reference the gallery's own validator is compared with.
//   node verdicts.mjs schema.json instance.json...
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";

const [schemaFile, ...files] = process.argv.slice(2);
const ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false });
const validate = ajv.compile(JSON.parse(readFileSync(schemaFile, "utf8")));
for (const f of files) {
  const ok = validate(JSON.parse(readFileSync(f, "utf8")));
  console.log(ok ? "valid" : "invalid");
}
