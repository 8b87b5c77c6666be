// Drives the agent server with the official MCP client over stdio: initialize, tools/list and a
// few tools/call, with the client's own output-schema validation. Prints one JSON summary line.
// Usage: node client.mjs <program> <draft id>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, draftID] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: program,
  args: ["--mcp"],
  env: { ...process.env },
  stderr: "inherit",
});
const client = new Client({ name: "quillmere-e2e", version: "1.0.0" });
await client.connect(transport);

const summary = { server: client.getServerVersion(), calls: {} };
const { tools } = await client.listTools();
summary.tools = tools.length;
summary.withOutputSchema = tools.filter((tool) => tool.outputSchema).length;

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  summary.calls[name] = { isError: result.isError === true, structured: result.structuredContent !== undefined };
  return result;
}

const projects = await call("list_projects", {});
const projectID = projects.structuredContent?.items?.[0]?.id ?? "";
await call("list_drafts", { project_id: projectID });
const draft = await call("get_draft", { draft_id: draftID });
summary.draftContent = draft.structuredContent?.content ?? null;
await call("list_ideas", { project_id: projectID });
const missing = await call("get_draft", { draft_id: "no-such-draft" });
summary.missingError = missing.content?.[0]?.text ?? null;

await client.close();
console.log(JSON.stringify(summary));
