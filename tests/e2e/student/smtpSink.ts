// The loopback SMTP sink of the mail tests, started and stopped by its pid.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export interface ReceivedMail {
  from: string;
  to: string[];
  data: string;
}

export interface SmtpSink {
  port: number;
  messages(): ReceivedMail[];
  stop(): Promise<void>;
}

const script = fileURLToPath(new URL("./smtp_sink.py", import.meta.url));

/** Starts the sink on a free loopback port that the system picks (a fixed one may be taken). */
export async function startSmtpSink(): Promise<SmtpSink> {
  const folder = mkdtempSync(join(tmpdir(), "tv-smtp-sink-"));
  // Debian's own Python, which has the python3-aiosmtpd package.
  const child: ChildProcess = spawn("/usr/bin/python3", [script, "127.0.0.1", "0", folder, "900"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  let said = "";
  child.stderr?.on("data", (chunk) => (errors += String(chunk)));
  const port = await new Promise<number>((resolve, reject) => {
    // A bound against a hung start; a loaded machine may take seconds to start Python.
    const timer = setTimeout(() => reject(new Error(`the SMTP sink did not start within 30 s: ${errors}`)), 30_000);
    child.stdout?.on("data", (chunk) => {
      said += String(chunk);
      const ready = /^ready (\d+)$/m.exec(said);
      if (ready) {
        clearTimeout(timer);
        resolve(Number(ready[1]));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the SMTP sink ended with ${code}: ${errors}`));
    });
  });
  return {
    port,
    messages: () =>
      readdirSync(folder)
        .filter((name) => name.endsWith(".json"))
        .sort()
        .map((name) => JSON.parse(readFileSync(join(folder, name), "utf8")) as ReceivedMail),
    async stop() {
      if (child.exitCode === null && child.pid) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        process.kill(child.pid, "SIGTERM");
        await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5_000))]);
        if (child.exitCode === null) process.kill(child.pid, "SIGKILL");
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** The attachment of that content type in a raw MIME message, decoded from base64. */
export function attachmentOf(raw: string, contentType: string): { filename: string; bytes: Buffer } | null {
  const parts = raw.split(/\r?\n--/);
  for (const part of parts) {
    const split = part.search(/\r?\n\r?\n/);
    if (split < 0) continue;
    const head = part.slice(0, split);
    if (!new RegExp(`Content-Type: ${contentType}`, "i").test(head)) continue;
    const filename = /filename\*?=(?:"([^"]+)"|([^;\r\n]+))/i.exec(head.replace(/\r?\n\s+/g, " "));
    const body = part.slice(split).replace(/\s+/g, "");
    return { filename: filename ? (filename[1] ?? filename[2]) : "", bytes: Buffer.from(body, "base64") };
  }
  return null;
}
