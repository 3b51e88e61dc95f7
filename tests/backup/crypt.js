// The bundle's seal done by Node's own crypto, to check ours against an independent one.
//   node crypt.js open  <sealed> <password> <out.zip>
//   node crypt.js seal  <plain.zip> <password> <out.sealed>
'use strict';
const crypto = require('crypto');
const fs = require('fs');

const MAGIC = Buffer.from('NXQWPWG7', 'ascii');
const [mode, input, password, output] = process.argv.slice(2);
const data = fs.readFileSync(input);

function key(salt) {
  return crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 600000, 32, 'sha256');
}

if (mode === 'open') {
  if (!data.subarray(0, 8).equals(MAGIC)) throw new Error('no magic');
  const salt = data.subarray(8, 24);
  const nonce = data.subarray(24, 36);
  const body = data.subarray(36, data.length - 16);
  const tag = data.subarray(data.length - 16);
  const d = crypto.createDecipheriv('aes-256-gcm', key(salt), nonce);
  d.setAAD(MAGIC);
  d.setAuthTag(tag);
  fs.writeFileSync(output, Buffer.concat([d.update(body), d.final()]));
} else if (mode === 'seal') {
  const salt = crypto.randomBytes(16);
  const nonce = crypto.randomBytes(12);
  const c = crypto.createCipheriv('aes-256-gcm', key(salt), nonce);
  c.setAAD(MAGIC);
  const body = Buffer.concat([c.update(data), c.final()]);
  fs.writeFileSync(output, Buffer.concat([MAGIC, salt, nonce, body, c.getAuthTag()]));
} else {
  throw new Error('mode: open or seal');
}
